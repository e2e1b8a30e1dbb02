#pragma once
// An MQTT broker of the test's own (Debian's mosquitto, started with a
// configuration of the test's in the test's folder, on a free loopback port,
// never the system's service), a subscriber to watch what reaches it, and the
// certificates for TLS made with openssl.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace support {

using namespace std::chrono_literals;

// A CA, a broker certificate it signed for 127.0.0.1 and localhost, and a
// second CA that signed nothing here (the wrong CA).
struct TestPki {
    std::string caCert, serverCert, serverKey, otherCaCert, clientCert, clientKey;
    // Made once per test program (openssl), in a folder of its own.
    static const TestPki& get();
};

class Broker {
public:
    struct Options {
        bool tls = false;         // a second listener with TLS (tlsPort())
        bool requireCert = false; // the TLS listener wants a client certificate of the CA
        // user and password: a password file made with mosquitto_passwd, no anonymous login
        std::string user, password;
        // Sessions, their queued messages and the retained ones survive a restart.
        bool persistent = false;
    };
    // Starts it in folder (its configuration and log there) and waits until it
    // takes connections. Throws std::runtime_error when it does not start.
    explicit Broker(std::string folder, Options options);
    explicit Broker(std::string folder) : Broker(std::move(folder), Options{}) {}
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    // Ends the broker (SIGTERM) and waits for it; its retained messages go with it.
    void stop();
    // Starts it again on the same ports.
    void start();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    std::string log() const;

private:
    void writeConfig();

    std::string folder_;
    Options options_;
    int port_ = 0;
    int tlsPort_ = 0;
    pid_t pid_ = -1;
};

// What a subscriber received.
struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::steady_clock::time_point at;
};

// A client of the test's own, subscribed to one filter (QoS 1), on a thread of
// the library's. Constructed once its subscription is confirmed.
class Subscriber {
public:
    struct Options {
        std::string user, password;
        // A session the broker keeps while the subscriber is away (the
        // broker's restart among it), with the messages that came meanwhile.
        std::string clientId;
    };
    Subscriber(int port, const std::string& filter, Options options);
    Subscriber(int port, const std::string& filter) : Subscriber(port, filter, Options{}) {}
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::vector<Received> messages() const;
    // The messages on one topic, oldest first.
    std::vector<Received> on(const std::string& topic) const;
    // Waits until done(messages) holds; false after the deadline. done runs
    // under the subscriber's lock: it looks at its argument only.
    bool waitFor(const std::function<bool(const std::vector<Received>&)>& done,
                 std::chrono::milliseconds deadline = 60s) const;
    // The last payload on topic is payload, within the deadline.
    bool waitForLast(const std::string& topic, const std::string& payload,
                     std::chrono::milliseconds deadline = 60s) const;
    // Publishes (QoS 1) and waits until the broker has it.
    void publish(const std::string& topic, const std::string& payload, bool retain = false);

private:
    static void onConnect(mosquitto*, void*, int);
    static void onMessage(mosquitto*, void*, const mosquitto_message*);
    static void onSubscribe(mosquitto*, void*, int, int, const int*);
    static void onPublish(mosquitto*, void*, int);

    mosquitto* client_ = nullptr;
    std::string filter_;
    mutable std::mutex mutex_; // guards messages_, subscribed_, published_
    mutable std::condition_variable changed_;
    std::vector<Received> messages_;
    bool subscribed_ = false;
    int published_ = 0;
};

// Waits until done() holds, checking every few milliseconds; false after the deadline.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 60s);

} // namespace support
