// The broker link against a broker of the test's own: sessions, their loss and
// return, the goodbye that keeps the will back, logins and TLS refused.
#include "mqtt/Link.h"
#include "support/broker.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using support::Broker;
using support::Received;
using support::Subscriber;

namespace {

mqtt::Link_options optionsFor(int port, bool tls = false) {
    mqtt::Link_options o;
    o.broker.host = "127.0.0.1";
    o.broker.port = port;
    o.broker.tls = tls;
    o.client_id = "tz-link-test";
    o.will = {"t/status", "gone", 1, true};
    // Short waits: these tests look at what happens, not at the pace.
    o.first_wait = 100ms;
    o.longest_wait = 400ms;
    return o;
}

// Events until one of the kind comes (the others kept in seen), within the deadline.
bool waitForEvent(mqtt::Link& link, mqtt::Event::Kind kind, std::vector<mqtt::Event>& seen,
                  std::chrono::milliseconds deadline = 60s) {
    bool found = false;
    support::waitUntil(
        [&] {
            for (auto& e : link.take_events()) {
                found = found || e.kind == kind;
                seen.push_back(std::move(e));
            }
            return found;
        },
        deadline);
    return found;
}

std::vector<std::string> payloads(const std::vector<Received>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(m.payload);
    return out;
}

} // namespace

TEST(Link, ABrokerRestartedMidwayGetsTheRetainedAgainAndEveryQueuedMessageInOrder) {
    QTemporaryDir dir;
    Broker::Options keeps;
    keeps.persistent = true; // the subscriber's session outlives the restart
    Broker broker(dir.path().toStdString(), keeps);
    Subscriber watch(broker.port(), "t/#", {"", "", "tz-watch"});
    mqtt::Outbox box;
    box.retain("t/status", "online");
    auto link = mqtt::Link::open(optionsFor(broker.port()), box);
    std::vector<mqtt::Event> events;
    ASSERT_TRUE(waitForEvent(*link, mqtt::Event::Kind::Connected, events));
    ASSERT_TRUE(watch.waitForLast("t/status", "online"));
    for (int k = 1; k <= 5; ++k)
        box.queue("t/monitor", "m" + std::to_string(k));
    ASSERT_TRUE(support::waitUntil([&] { return box.counts().delivered == 5; }));

    broker.stop();
    events.clear();
    ASSERT_TRUE(waitForEvent(*link, mqtt::Event::Kind::Retrying, events));
    EXPECT_TRUE(events.back().was_up);
    EXPECT_FALSE(events.back().reason.empty());
    for (int k = 6; k <= 9; ++k)
        box.queue("t/monitor", "m" + std::to_string(k));
    box.retain("t/status", "waiting for drive");
    EXPECT_EQ(box.counts().waiting, 4u);

    broker.start();
    ASSERT_TRUE(waitForEvent(*link, mqtt::Event::Kind::Connected, events));
    ASSERT_TRUE(watch.waitForLast("t/status", "waiting for drive"));
    ASSERT_TRUE(watch.waitFor([](auto& all) {
        return !all.empty() &&
               std::any_of(all.begin(), all.end(), [](auto& m) { return m.payload == "m9"; });
    }));
    ASSERT_TRUE(support::waitUntil([&] { return box.idle(); }));
    EXPECT_EQ(box.counts().delivered, 9u);
    EXPECT_EQ(box.counts().queued_dropped, 0u);
    // At least once, in order: a message the broker had before its PUBACK was
    // lost may come twice.
    std::vector<std::string> monitor = payloads(watch.on("t/monitor"));
    monitor.erase(std::unique(monitor.begin(), monitor.end()), monitor.end());
    EXPECT_EQ(monitor,
              (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"}));
}

TEST(Link, CloseDeliversWhatIsQueuedAndSaysGoodbyeSoTheWillStaysUnsent) {
    QTemporaryDir dir;
    Broker broker(dir.path().toStdString());
    Subscriber watch(broker.port(), "t/#");
    mqtt::Outbox box;
    auto link = mqtt::Link::open(optionsFor(broker.port()), box);
    std::vector<mqtt::Event> events;
    ASSERT_TRUE(waitForEvent(*link, mqtt::Event::Kind::Connected, events));
    for (int k = 1; k <= 50; ++k)
        box.queue("t/monitor", "m" + std::to_string(k));
    box.retain("t/status", "offline");
    EXPECT_TRUE(link->close(30s));
    EXPECT_EQ(box.counts().delivered, 50u);
    ASSERT_TRUE(watch.waitForLast("t/status", "offline"));
    ASSERT_TRUE(watch.waitFor([](auto& all) { return all.size() >= 51; }));
    std::vector<std::string> expected;
    for (int k = 1; k <= 50; ++k)
        expected.push_back("m" + std::to_string(k));
    EXPECT_EQ(payloads(watch.on("t/monitor")), expected);
    // The broker had the goodbye, which drops the will: a cut session has none.
    EXPECT_TRUE(support::waitUntil([&] {
        return broker.log().find("Received DISCONNECT from tz-link-test") != std::string::npos;
    })) << broker.log();
    EXPECT_EQ(payloads(watch.on("t/status")), std::vector<std::string>{"offline"});
}

TEST(Link, ALoginOrACertificateTheBrokerRefusesEndsTheTriesWithTheReason) {
    const support::TestPki& pki = support::TestPki::get();
    QTemporaryDir dir;
    Broker::Options guarded;
    guarded.user = "axis";
    guarded.password = "right horse battery";
    guarded.tls = true;
    guarded.requireCert = true;
    Broker broker(dir.path().toStdString(), guarded);

    struct Case {
        const char* name;
        bool tls;
        std::string ca;
        const char* password; // nullptr: none
        bool clientCert;
        bool refused;
        const char* why;
    };
    const char* right = "right horse battery";
    const Case cases[] = {
        {"WrongPassword", false, "", "wrong", false, true, "refused the login"},
        {"NoPassword", false, "", nullptr, false, true, "refused the login"},
        {"RightPassword", false, "", right, false, false, ""},
        {"TlsWithTheBrokersCa", true, pki.caCert, right, true, false, ""},
        {"TlsWithAnotherCa", true, pki.otherCaCert, right, true, true, "certificate verify failed"},
        {"TlsWithTheSystemsCas", true, "", right, true, true, "certificate verify failed"},
        {"TlsWithoutTheClientCertificate", true, pki.caCert, right, false, true, "TLS: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mqtt::Link_options o = optionsFor(c.tls ? broker.tlsPort() : broker.port(), c.tls);
        o.user = "axis";
        o.has_password = c.password != nullptr;
        o.password = c.password ? c.password : "";
        o.ca_file = c.ca;
        if (c.clientCert) {
            o.cert_file = pki.clientCert;
            o.key_file = pki.clientKey;
        }
        mqtt::Outbox box;
        auto link = mqtt::Link::open(o, box);
        std::vector<mqtt::Event> events;
        const auto kind = c.refused ? mqtt::Event::Kind::Refused : mqtt::Event::Kind::Connected;
        ASSERT_TRUE(waitForEvent(*link, kind, events)) << [&] {
            std::string seen;
            for (auto& e : events)
                seen += e.reason + "; ";
            return seen;
        }();
        if (c.refused) {
            EXPECT_NE(events.back().reason.find(c.why), std::string::npos) << events.back().reason;
            // Refused is final: no try after it.
            EXPECT_TRUE(link->take_events().empty());
        }
        link->close(5s);
    }
}

TEST(Link, FilesOfTheOptionsThatCannotBeReadAreRefusedAtOnce) {
    mqtt::Outbox box;
    mqtt::Link_options o = optionsFor(1, true);
    o.ca_file = "/nonexistent/ca.crt";
    try {
        mqtt::Link::open(o, box);
        ADD_FAILURE() << "opened";
    } catch (const mqtt::Link_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot read the CA file /nonexistent/ca.crt"),
                  std::string::npos)
            << error.what();
    }
}
