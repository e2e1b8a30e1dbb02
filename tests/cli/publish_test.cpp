// tavro-zedi-cli publish end to end: the simulated drive through a real pty,
// a broker of the test's own, a subscriber watching what reaches it.
#include "cli_support.h"

#include "support/broker.h"
#include "support/child.h"
#include "support/relink.h"

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace clitest;
using namespace std::chrono_literals;
using support::Broker;
using support::Received;
using support::Subscriber;

namespace {

// cli::Run on a thread of its own until finish(), as a service runs until stopped.
class Background {
public:
    Background(std::vector<std::string> args, cli::Run_options options = quick()) {
        options.Stop_requested = [this] { return stop_.load(); };
        thread_ =
            std::thread([this, args, options] { status_ = cli::Run(args, out_, err_, options); });
    }
    ~Background() {
        if (thread_.joinable()) finish();
    }
    // Asks the run to end (as SIGTERM does) and waits for it.
    int finish() {
        stop_ = true;
        thread_.join();
        return status_;
    }
    // Waits for a run that ends by itself.
    int join() {
        thread_.join();
        return status_;
    }
    // After finish() or join().
    std::string err() const { return err_.str(); }

private:
    std::atomic<bool> stop_{false};
    std::ostringstream out_, err_;
    int status_ = -1;
    std::thread thread_;
};

std::vector<std::string> publishArgs(const std::string& port, const std::string& broker,
                                     std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"publish", "--port", port,         "--broker", broker,
                                     "--name",  "axis1",  "--interval", "30"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A whole number field of a flat JSON object; -1 when it is null or missing.
long long field(const std::string& json, const std::string& name) {
    const std::regex pattern("\"" + name + "\":(-?[0-9]+)");
    std::smatch found;
    if (!std::regex_search(json, found, pattern)) return -1;
    return std::stoll(found[1]);
}

// The value of a sample of the Prometheus file; -1 when there is none.
double promValue(const std::string& text, const std::string& metric) {
    const std::regex pattern("\n" + metric + "\\{drive=\"axis1\"\\} ([0-9.]+)\n");
    std::smatch found;
    if (!std::regex_search(text, found, pattern)) return -1;
    return std::stod(found[1]);
}

std::size_t countOn(const std::vector<Received>& all, const std::string& topic) {
    return std::count_if(all.begin(), all.end(),
                         [&](const Received& m) { return m.topic == topic; });
}

bool hasRetained(const Subscriber& sub, const std::string& topic, const std::string& payload) {
    for (const Received& r : sub.on(topic))
        if (r.retained && r.payload == payload) return true;
    return false;
}

} // namespace

TEST(Publish, StatusSettingsDiscoveryAndAMonitorMessageASecondThenOfflineAtTheStop) {
    QTemporaryDir dir;
    Broker broker(dir.path().toStdString());
    sim::Options o = fastDrive();
    o.params = {25, 300, 6, 3, 50, 500, "00011101"};
    sim::Drive drive(o);
    const std::string prom = dir.filePath("axis1.prom").toStdString();
    Subscriber live(broker.port(), "#");
    Background run(publishArgs(drive.devicePath(), broker.url(),
                               {"--discovery", "--records", "--prom", prom}));

    ASSERT_TRUE(live.waitForLast("tavro-zedi/axis1/status", "online"));
    // Enough seconds for the Prometheus file's first write after the start's.
    ASSERT_TRUE(live.waitFor([](auto& all) {
        return std::count_if(all.begin(), all.end(),
                             [](auto& m) { return m.topic == "tavro-zedi/axis1/monitor"; }) >= 11;
    }));
    {
        // What a dashboard that comes later finds: the retained messages.
        Subscriber later(broker.port(), "#");
        ASSERT_TRUE(later.waitFor([](auto& all) { return all.size() >= 7; }));
        EXPECT_TRUE(hasRetained(later, "tavro-zedi/axis1/status", "online"));
        const auto settings = later.on("tavro-zedi/axis1/settings");
        ASSERT_EQ(settings.size(), 1u);
        EXPECT_TRUE(settings[0].retained);
        for (const char* part :
             {"\"threshold\":25", "\"correction_speed\":300", "\"current_code\":6",
              "\"idle_code\":3", "\"error_limit\":50", "\"time_allowed_ms\":500",
              "\"use_config_jumpers\":false", "\"encoder_1000_line\":true",
              "\"idle_reduction\":true", "\"firmware\":\"Dunex Firmware 2.10 sim\""})
            EXPECT_NE(settings[0].payload.find(part), std::string::npos)
                << part << " in " << settings[0].payload;
        int configs = 0;
        for (const Received& r : later.messages()) {
            if (r.topic.rfind("homeassistant/sensor/tavro_zedi_axis1/", 0) != 0) continue;
            ++configs;
            EXPECT_TRUE(r.retained) << r.topic;
            EXPECT_NE(r.payload.find("\"name\":\"Tavro Zedi axis1\""), std::string::npos);
        }
        EXPECT_EQ(configs, 5); // following error, its peak, records, polls given up, status
        EXPECT_TRUE(later.on("tavro-zedi/axis1/monitor").empty()) << "monitor is not retained";
    }
    // The Prometheus file while it runs: written again after ten seconds.
    std::string promText = readAll(prom);
    EXPECT_EQ(promValue(promText, "tavro_zedi_up"), 1) << promText;
    EXPECT_GT(promValue(promText, "tavro_zedi_records_total"), 0) << promText;
    EXPECT_GE(promValue(promText, "tavro_zedi_following_error_rms_counts"), 0) << promText;

    const int status = run.finish();
    EXPECT_EQ(status, 0) << run.err();
    EXPECT_TRUE(live.waitForLast("tavro-zedi/axis1/status", "offline"));

    // Every record counted in some second's message, none twice: the seconds
    // add up to the total the last one gives.
    const auto monitor = live.on("tavro-zedi/axis1/monitor");
    long long sum = 0;
    for (const Received& m : monitor) {
        SCOPED_TRACE(m.payload);
        const long long records = field(m.payload, "records");
        sum += records;
        EXPECT_EQ(field(m.payload, "records_total"), sum);
        EXPECT_EQ(field(m.payload, "polls_given_up"), 0);
        // The record's figures where the second had one, null where not.
        const bool figures = std::regex_search(
            m.payload, std::regex("\"encoder_counts\":[0-9]+,\"step_counts\":[0-9]+,"
                                  "\"following_error_counts\":-?[0-9]+,"
                                  "\"following_error_peak_counts\":-?[0-9]+,"
                                  "\"following_error_rms_counts\":[0-9]+\\.[0-9]{2}\\}$"));
        EXPECT_EQ(figures, records > 0);
    }
    EXPECT_GE(sum, 10 * 15);
    // Each record too, as the recording's columns.
    const auto records = live.on("tavro-zedi/axis1/record");
    ASSERT_FALSE(records.empty());
    EXPECT_LE(static_cast<long long>(records.size()), sum + 40);
    EXPECT_TRUE(std::regex_search(
        records.back().payload,
        std::regex("^\\{\"time\":\"[0-9T:.+Z-]+\",\"ms\":[0-9]+,\"encoder\":[0-9]+,\"step\":[0-9]+,"
                   "\"current\":[0-9]+,\"step_filtered\":-?[0-9]+,\"encoder_filtered\":-?[0-9]+,"
                   "\"following_error\":-?[0-9]+,\"voltage\":[0-9]+\\}$")))
        << records.back().payload;

    // The file's last write says the drive is no longer served, with the run's totals.
    promText = readAll(prom);
    EXPECT_EQ(promValue(promText, "tavro_zedi_up"), 0) << promText;
    const std::regex total("publish: ([0-9]+) records");
    std::smatch said;
    const std::string err = run.err();
    ASSERT_TRUE(std::regex_search(err, said, total)) << err;
    EXPECT_EQ(promValue(promText, "tavro_zedi_records_total"), std::stod(said[1])) << promText;
    EXPECT_EQ(
        QDir(dir.path()).entryList(QStringList{".axis1.prom*"}, QDir::Hidden | QDir::Files).size(),
        0)
        << "a temporary file is left";
}

TEST(Publish, NothingAClientPublishesReachesTheDrive) {
    QTemporaryDir dir;
    Broker broker(dir.path().toStdString());
    sim::Drive drive(fastDrive());
    Subscriber live(broker.port(), "tavro-zedi/#");
    Background run(publishArgs(drive.devicePath(), broker.url()));
    ASSERT_TRUE(live.waitForLast("tavro-zedi/axis1/status", "online"));
    for (const char* topic :
         {"tavro-zedi/axis1/status", "tavro-zedi/axis1/settings", "tavro-zedi/axis1/command",
          "tavro-zedi/axis1/set", "tavro-zedi/axis1"})
        for (const char* payload : {"E", "x", "s\n\r", "{\"threshold\":99}", "t99\n\r"})
            live.publish(topic, payload);
    // Two more seconds of polling after the last of them.
    const std::size_t seen = live.on("tavro-zedi/axis1/monitor").size();
    ASSERT_TRUE(live.waitFor(
        [&](auto& all) { return countOn(all, "tavro-zedi/axis1/monitor") >= seen + 2; }));
    EXPECT_EQ(run.finish(), 0) << run.err();

    const auto lines = drive.recording().framedLines();
    ASSERT_GE(lines.size(), 5u);
    const std::vector<std::string> opening = {" \n\r", " \n\r", "v\n\r", "1\n\r"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), opening);
    for (std::size_t k = 4; k < lines.size(); ++k)
        EXPECT_EQ(lines[k], "m\r") << "line " << k << ": " << sim::visible(lines[k]);
    EXPECT_EQ(drive.state().params.tr, 10); // nothing set either
}

TEST(Publish, ABrokerRestartedMidRunGetsTheRetainedStatusAgainAndTheMonitorGoesOn) {
    QTemporaryDir dir;
    Broker broker(dir.path().toStdString());
    sim::Drive drive(fastDrive());
    Background run(publishArgs(drive.devicePath(), broker.url(), {"--discovery"}));
    {
        Subscriber live(broker.port(), "tavro-zedi/#");
        ASSERT_TRUE(live.waitForLast("tavro-zedi/axis1/status", "online"));
    }
    const std::size_t linesBefore = drive.recording().lines.size();
    broker.stop(); // its retained messages go with it
    // The monitor goes on while the broker is away.
    ASSERT_TRUE(drive.waitFor(
        [&](const sim::Recording& r) { return r.lines.size() > linesBefore + 30; }, 60s));
    broker.start();
    // A dashboard that connects after the restart finds the retained messages
    // again, once the program is back: status, settings, five discovery configs.
    const auto retained = [](const std::vector<Received>& all) {
        return std::count_if(all.begin(), all.end(), [](auto& m) { return m.retained; }) >= 7;
    };
    std::unique_ptr<Subscriber> later;
    ASSERT_TRUE(support::waitUntil([&] {
        later = std::make_unique<Subscriber>(broker.port(), "#");
        return later->waitFor(retained, 1s);
    }));
    EXPECT_TRUE(hasRetained(*later, "tavro-zedi/axis1/status", "online"));
    EXPECT_EQ(later->on("tavro-zedi/axis1/settings").size(), 1u);
    // And the monitor messages go on.
    ASSERT_TRUE(
        later->waitFor([](auto& all) { return countOn(all, "tavro-zedi/axis1/monitor") >= 2; }));
    EXPECT_EQ(run.finish(), 0);
    const std::string err = run.err();
    EXPECT_NE(err.find("lost the broker at mqtt://127.0.0.1:" + std::to_string(broker.port())),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("the monitor goes on"), std::string::npos) << err;
    EXPECT_NE(err.find("connected to the broker again"), std::string::npos) << err;
}

TEST(Publish, AKilledPublisherIsShownOfflineAtOnceByTheBrokersLastWill) {
    QTemporaryDir dir;
    Broker broker(dir.path().toStdString());
    sim::Drive drive(fastDrive());
    Subscriber live(broker.port(), "tavro-zedi/#");
    support::Child publisher({TZ_CLI_PROGRAM, "publish", "--port", drive.devicePath(), "--broker",
                              broker.url(), "--name", "axis1"},
                             {}, dir.filePath("publish.err").toStdString());
    ASSERT_TRUE(live.waitForLast("tavro-zedi/axis1/status", "online")) << publisher.errText();
    publisher.signal(SIGKILL);
    ASSERT_TRUE(publisher.waitExit(60s));
    EXPECT_EQ(publisher.status(), 128 + SIGKILL);
    EXPECT_TRUE(live.waitForLast("tavro-zedi/axis1/status", "offline"));
    Subscriber later(broker.port(), "tavro-zedi/axis1/status");
    EXPECT_TRUE(later.waitForLast("tavro-zedi/axis1/status", "offline"));
    EXPECT_TRUE(later.messages().back().retained);
}

TEST(Publish, TlsAndLoginWorkWithTheRightFilesAndAreRefusedWithTheReasonOtherwise) {
    const support::TestPki& pki = support::TestPki::get();
    QTemporaryDir dir;
    Broker::Options guarded;
    guarded.user = "axis";
    guarded.password = "right horse battery";
    guarded.tls = true;
    Broker broker(dir.path().toStdString(), guarded);
    const std::string right = dir.filePath("right").toStdString();
    const std::string wrong = dir.filePath("wrong").toStdString();
    writeAll(right, "right horse battery\n");
    writeAll(wrong, "wrong horse battery\n");
    const std::string plain = broker.url();
    const std::string tls = "mqtts://127.0.0.1:" + std::to_string(broker.tlsPort());
    Subscriber live(broker.port(), "tavro-zedi/#", {"axis", "right horse battery", ""});

    const struct {
        const char* name;
        std::string broker;
        std::vector<std::string> more;
        int status; // 0: goes online, then stopped
        const char* message;
    } cases[] = {
        {"RightPassword", plain, {"--user", "axis", "--password-file", right}, 0, ""},
        {"WrongPassword",
         plain,
         {"--user", "axis", "--password-file", wrong},
         cli::Exit_broker,
         "refused the program: the broker refused the login"},
        {"NoLogin", plain, {}, cli::Exit_broker, "refused the login"},
        {"TlsWithTheBrokersCa",
         tls,
         {"--user", "axis", "--password-file", right, "--cafile", pki.caCert},
         0,
         ""},
        {"TlsWithAnotherCa",
         tls,
         {"--user", "axis", "--password-file", right, "--cafile", pki.otherCaCert},
         cli::Exit_broker,
         "refused the program: TLS: certificate verify failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Drive drive(fastDrive());
        const std::size_t onlineBefore = live.on("tavro-zedi/axis1/status").size();
        Background run(publishArgs(drive.devicePath(), c.broker, c.more));
        if (c.status == 0) {
            EXPECT_TRUE(live.waitFor([&](auto& all) {
                return countOn(all, "tavro-zedi/axis1/status") > onlineBefore &&
                       all.back().payload == "online";
            }));
            EXPECT_EQ(run.finish(), 0) << run.err();
        } else {
            EXPECT_EQ(run.join(), c.status) << run.err();
            EXPECT_NE(run.err().find(c.message), std::string::npos) << run.err();
        }
        EXPECT_EQ(run.err().find("horse"), std::string::npos) << "the password is shown";
    }
}

TEST(Publish, WhatCannotWorkIsRefusedBeforeThePortOrTheBrokerIsTouched) {
    sim::Drive drive(fastDrive());
    const std::string dev = drive.devicePath();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string password = folder + "/password";
    writeAll(password, "secret\n");
    const std::string twoLines = folder + "/two-lines";
    writeAll(twoLines, "secret\nmore\n");
    const std::string empty = folder + "/empty";
    writeAll(empty, "\n");
    const std::string url = "mqtt://127.0.0.1:1";
    const std::vector<std::string> login = {"--user", "axis", "--password-file", password};
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"publish", "--port", dev, "--name", "axis1"}, "--broker URL is required"},
        {{"publish", "--port", dev, "--broker", url}, "--name NAME is required"},
        {{"publish", "--broker", url, "--name", "axis1"}, "--port DEV is required"},
        {publishArgs(dev, url, {"--name", "x"}), "--name is given twice"},
        {{"publish", "--port", dev, "--broker", url, "--name", "axis/1"},
         "--name takes letters A-Z and a-z, digits, _ and - only"},
        {{"publish", "--port", dev, "--broker", url, "--name", "axis+"}, "--name takes letters"},
        {publishArgs(dev, "tcp://127.0.0.1"), "begins with mqtt:// or mqtts://"},
        {publishArgs(dev, "mqtt://axis:secret@127.0.0.1"), "--password-file"},
        {{"publish", "--port", dev, "--broker", url, "--name", "axis1", "--interval", "10"},
         "--interval takes a whole number from 30"},
        {publishArgs(dev, url, {"--cafile", password}), "are for an mqtts:// broker"},
        {publishArgs(dev, "mqtts://127.0.0.1", {"--cert", password}),
         "--cert and --key go together"},
        {publishArgs(dev, url, {"--password-file", password}), "--password-file needs --user"},
        {publishArgs(dev, "mqtt://broker.example.org", login),
         "the password would cross the network to broker.example.org in the clear"},
        {publishArgs(dev, url, {"--user", "axis", "--password-file", folder + "/missing"}),
         "cannot read the password file " + folder + "/missing: no such file"},
        {publishArgs(dev, url, {"--user", "axis", "--password-file", twoLines}),
         "holds more than one line"},
        {publishArgs(dev, url, {"--user", "axis", "--password-file", empty}), "is empty"},
        {publishArgs(dev, url, {"--prom", folder}), "cannot write " + folder},
        {publishArgs(dev, "mqtts://127.0.0.1", {"--cafile", folder + "/missing.crt"}),
         "cannot read the CA file " + folder + "/missing.crt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Result r = runCli(c.args, quick());
        EXPECT_EQ(r.status, cli::Exit_usage);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(drive.recording().received.empty())
        << sim::visible(drive.recording().receivedBytes());
    // Spelled out, --insecure takes the risk: the run goes on to the broker
    // and the drive. 127.1 is not taken for this machine (only the four-part
    // form is), yet it leads to a port of this machine where no broker is.
    Background run(publishArgs(dev, "mqtt://127.1:1",
                               {"--user", "axis", "--password-file", password, "--insecure"}));
    // Polls after the connect and the dump: the drive is being published.
    EXPECT_TRUE(drive.waitFor([](const sim::Recording& r) { return r.lines.size() >= 6; }, 60s));
    EXPECT_EQ(run.finish(), 0);
}

TEST(Publish, ADriveLostIsWaitedForThroughItsLinkAndIsOnlineAgainWithItsSettingsReadAgain) {
    QTemporaryDir dir;
    Broker broker(dir.path().toStdString());
    auto drive = std::make_unique<sim::Drive>(fastDrive());
    const std::string link = dir.filePath("drive").toStdString();
    support::relink(link, drive->devicePath());
    Subscriber live(broker.port(), "tavro-zedi/#");
    Background run(publishArgs(link, broker.url()));
    const std::string status = "tavro-zedi/axis1/status";
    ASSERT_TRUE(live.waitForLast(status, "online"));

    drive->hangUp();
    // The link goes with the device, as udev's by-id links and
    // tavro-zedi-simdrive's --link do.
    ::unlink(link.c_str());
    ASSERT_TRUE(live.waitForLast(status, "waiting for drive"));
    const std::size_t monitorWhileLost = countOn(live.messages(), "tavro-zedi/axis1/monitor");

    // The drive comes back (its program makes its link anew), retuned meanwhile.
    sim::Options retuned = fastDrive();
    retuned.params.tr = 42;
    const auto old = std::move(drive);
    drive = std::make_unique<sim::Drive>(retuned);
    support::relink(link, drive->devicePath());
    ASSERT_TRUE(live.waitForLast(status, "online"));
    const auto settings = live.on("tavro-zedi/axis1/settings");
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_NE(settings.back().payload.find("\"threshold\":42"), std::string::npos);
    ASSERT_TRUE(live.waitFor([&](auto& all) {
        return countOn(all, "tavro-zedi/axis1/monitor") >= monitorWhileLost + 2;
    }));
    // The returned drive heard what a connect and a read send, then polls.
    const auto lines = drive->recording().framedLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{" \n\r", " \n\r", "v\n\r", "1\n\r"}));
    EXPECT_EQ(run.finish(), 0) << run.err();
    EXPECT_NE(run.err().find("waiting for " + link + " to return"), std::string::npos) << run.err();
    EXPECT_TRUE(live.waitForLast(status, "offline"));
}

TEST(Publish, APortChosenByItsNumberIsNotWaitedForAndTheRunEndsOffline) {
    QTemporaryDir dir;
    Broker broker(dir.path().toStdString());
    sim::Drive drive(fastDrive());
    Subscriber live(broker.port(), "tavro-zedi/#");
    Background run(publishArgs(drive.devicePath(), broker.url()));
    const std::string status = "tavro-zedi/axis1/status";
    ASSERT_TRUE(live.waitForLast(status, "online"));
    drive.hangUp();
    // The next terminal window takes the pty's number: a run that opened it
    // again would talk to another program.
    EXPECT_EQ(run.join(), cli::Exit_port) << run.err();
    EXPECT_NE(run.err().find(drive.devicePath() + " cannot be waited for: "), std::string::npos)
        << run.err();
    EXPECT_TRUE(live.waitForLast(status, "offline"));
}
