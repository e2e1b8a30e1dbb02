// The broker's address as the command line takes it, and which hosts are this
// machine (where a password may go without TLS).
#include "mqtt/Backoff.h"
#include "mqtt/Broker_url.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace std::chrono_literals;

TEST(BrokerUrl, AddressesAreTakenApartOrRefusedWithTheReason) {
    const struct {
        const char* url;
        const char* host; // nullptr: refused
        int port;
        bool tls;
        const char* why; // a part of the refusal
    } cases[] = {
        {"mqtt://127.0.0.1", "127.0.0.1", 1883, false, ""},
        {"mqtt://broker.example.org:11883", "broker.example.org", 11883, false, ""},
        {"mqtts://broker", "broker", 8883, true, ""},
        {"MQTTS://broker:8884/", "broker", 8884, true, ""},
        {"mqtt://[::1]:1884", "::1", 1884, false, ""},
        {"mqtts://[fe80::1]", "fe80::1", 8883, true, ""},
        {"tcp://broker", nullptr, 0, false, "begins with mqtt:// or mqtts://"},
        {"broker:1883", nullptr, 0, false, "mqtt://HOST[:PORT]"},
        {"mqtt://axis:secret@broker", nullptr, 0, false, "--password-file"},
        {"mqtt://broker/tavro", nullptr, 0, false, "takes no path"},
        {"mqtt://broker:0", nullptr, 0, false, "from 1 to 65535"},
        {"mqtt://broker:65536", nullptr, 0, false, "from 1 to 65535"},
        {"mqtt://broker:18x3", nullptr, 0, false, "from 1 to 65535"},
        {"mqtt://broker:", nullptr, 0, false, "no port"},
        {"mqtt://", nullptr, 0, false, "names no host"},
        {"mqtt://bro ker", nullptr, 0, false, "no host name"},
        {"mqtt://[::1", nullptr, 0, false, "lacks ]"},
        {"mqtt://[broker]", nullptr, 0, false, "no IPv6 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        if (!c.host) {
            try {
                mqtt::parse_broker_url(c.url);
                ADD_FAILURE() << "taken";
            } catch (const std::invalid_argument& error) {
                EXPECT_NE(std::string(error.what()).find(c.why), std::string::npos) << error.what();
            }
            continue;
        }
        const mqtt::Broker_url url = mqtt::parse_broker_url(c.url);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.tls, c.tls);
    }
    EXPECT_EQ(mqtt::parse_broker_url("mqtts://[::1]").text(), "mqtts://[::1]:8883");
}

TEST(BrokerUrl, OnlyNamesThatAreThisMachineWhateverTheNameServiceSaysAreLoopback) {
    for (const char* host : {"localhost", "LocalHost.", "127.0.0.1", "127.255.3.4", "::1",
                             "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(mqtt::is_loopback(host)) << host;
    for (const char* host :
         {"broker", "localhost.example.org", "128.0.0.1", "127.0.0", "127.0.0.1.5", "127.0.0.256",
          "10.0.0.1", "::2", "::ffff:10.0.0.1", "127.0.0.1x", ""})
        EXPECT_FALSE(mqtt::is_loopback(host)) << host;
}

TEST(Backoff, WaitsDoubleUpToTheLongestAndStartAgainOnlyAfterASessionThatLasted) {
    mqtt::Backoff backoff(1000ms, 30000ms, 7);
    const long nominal[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (const long n : nominal) {
        const auto wait = backoff.next().count();
        EXPECT_LE(wait, n);
        EXPECT_GE(wait, n * 3 / 4);
    }
    EXPECT_EQ(backoff.tries(), 7);
    // A broker that takes the connection and drops it at once: no reset.
    backoff.session_lasted(2000ms);
    EXPECT_GE(backoff.next().count(), 30000 * 3 / 4);
    backoff.session_lasted(30000ms);
    EXPECT_EQ(backoff.tries(), 0);
    EXPECT_LE(backoff.next().count(), 1000);
    // Programs that lost one broker together spread their tries.
    mqtt::Backoff a(8000ms, 30000ms, 1), b(8000ms, 30000ms, 2);
    EXPECT_NE(a.next(), b.next());
}
