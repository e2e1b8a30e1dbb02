/*
 * Gives MQTT tests a real mosquitto process, certificates to go with it and a client that records
 * what it receives. A Broker picks its ports, writes its password and configuration files, then
 * starts the process through a Child and keeps just the pid, so stop() wraps that pid in a new
 * Child to end and reap it. A Subscriber works across two threads: the library's callbacks fill
 * its fields under the mutex and notify, while the test's thread waits on the condition variable.
 */
#include "support/broker.h"

#include "support/child.h"

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace support {

namespace {

// mosquitto_lib_init has to come before other library calls, and subscribers may be built on
// several threads.
std::once_flag libraryReady;

void initLibrary() {
    std::call_once(libraryReady, [] { mosquitto_lib_init(); });
}

// A port nobody listens on now (the kernel's pick for a socket bound to port 0).
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets bind choose; getsockname then writes the chosen port back
    // into the address, so the order matters.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    // The port is held in network byte order: 8080 is the bytes 1F 90, which a little-endian
    // machine would read as 36895 without ntohs.
    return ntohs(address.sin_port);
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

// No shell is involved, so paths and passwords need no quoting. A command still running after 120
// s is killed by Child's destructor as the exception leaves. The output file is appended to, so
// the message can also hold the output of earlier commands with the same outPath.
void run(const std::vector<std::string>& command, const std::string& what,
         const std::string& outPath) {
    Child child(command, {}, outPath);
    if (!child.waitExit(120s) || child.status() != 0)
        throw std::runtime_error(what + " failed: " + child.errText());
}

} // namespace

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    // done() is asked before the clock is, so it runs at least once even with a deadline of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The first call runs the openssl commands and later ones return the same paths. If a command
// throws, the static stays uninitialised and the next call tries again.
const TestPki& TestPki::get() {
    // The folder goes when the test program ends.
    struct Folder {
        std::string path;
        ~Folder() {
            if (!path.empty()) std::filesystem::remove_all(path);
        }
    };
    static Folder folder;
    static const TestPki pki = [] {
        char folderTemplate[] = "/tmp/tz-test-pki.XXXXXX";
        if (!::mkdtemp(folderTemplate)) throw std::runtime_error("no folder for certificates");
        const std::string dir = folderTemplate;
        // Recorded before the first command, so the folder's destructor has the path even when
        // that command throws.
        folder.path = dir;
        TestPki p;
        p.caCert = dir + "/ca.crt";
        p.serverCert = dir + "/server.crt";
        p.serverKey = dir + "/server.key";
        p.otherCaCert = dir + "/other-ca.crt";
        p.clientCert = dir + "/client.crt";
        p.clientKey = dir + "/client.key";
        // -nodes leaves the keys unencrypted: Child gives its commands /dev/null as input, so
        // nobody could enter a passphrase.
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt",
                                             "ec_paramgen_curve:prime256v1", "-nodes"};
        auto req = [&](std::vector<std::string> args) {
            std::vector<std::string> command = {"openssl", "req"};
            command.insert(command.end(), ec.begin(), ec.end());
            command.insert(command.end(), args.begin(), args.end());
            run(command, "openssl req", dir + "/openssl.out");
        };
        req({"-x509", "-days", "30", "-subj", "/CN=Tavro Zedi test CA", "-keyout", dir + "/ca.key",
             "-out", p.caCert});
        req({"-x509", "-days", "30", "-subj", "/CN=Another test CA", "-keyout",
             dir + "/other-ca.key", "-out", p.otherCaCert});
        std::ofstream(dir + "/server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        for (const std::string who : {"server", "client"}) {
            req({"-subj", "/CN=" + who, "-keyout", dir + "/" + who + ".key", "-out",
                 dir + "/" + who + ".csr"});
            std::vector<std::string> sign = {"openssl",
                                             "x509",
                                             "-req",
                                             "-in",
                                             dir + "/" + who + ".csr",
                                             "-CA",
                                             p.caCert,
                                             "-CAkey",
                                             dir + "/ca.key",
                                             "-CAcreateserial",
                                             "-days",
                                             "30",
                                             "-out",
                                             dir + "/" + who + ".crt"};
            if (who == "server") {
                sign.push_back("-extfile");
                sign.push_back(dir + "/server.ext");
            }
            run(sign, "openssl x509", dir + "/openssl.out");
        }
        return p;
    }();
    return pki;
}

Broker::Broker(std::string folder, Options options)
    : folder_(std::move(folder)), options_(std::move(options)) {
    // The ports are chosen once and kept, so a start() after stop() can use the same configuration
    // and clients can reconnect to the same address.
    port_ = freePort();
    if (options_.tls) tlsPort_ = freePort();
    if (!options_.user.empty())
        run({"mosquitto_passwd", "-b", "-c", folder_ + "/passwords", options_.user,
             options_.password},
            "mosquitto_passwd", folder_ + "/mosquitto_passwd.out");
    writeConfig();
    start();
}

Broker::~Broker() {
    stop();
}

void Broker::writeConfig() {
    std::ofstream config(folder_ + "/mosquitto.conf");
    // As root the broker would change to the user "mosquitto", who cannot
    // read the test's folder: it stays the user the test runs as.
    if (const passwd* me = ::getpwuid(::geteuid())) config << "user " << me->pw_name << "\n";
    // per_listener_settings false makes the login rules below hold for both listeners.
    config << (options_.persistent ? "persistence true\npersistence_location " + folder_ + "/\n"
                                   : std::string("persistence false\n"))
           << "log_dest file " << folder_ << "/mosquitto.log\n"
           << "log_type all\n"
           << "per_listener_settings false\n";
    if (options_.user.empty())
        config << "allow_anonymous true\n";
    else
        config << "allow_anonymous false\npassword_file " << folder_ << "/passwords\n";
    config << "listener " << port_ << " 127.0.0.1\n";
    if (options_.tls) {
        const TestPki& pki = TestPki::get();
        // mosquitto applies the certificate lines to the listener named last before them, so they
        // must follow this one and the plain listener must come first.
        config << "listener " << tlsPort_ << " 127.0.0.1\n"
               << "cafile " << pki.caCert << "\ncertfile " << pki.serverCert << "\nkeyfile "
               << pki.serverKey << "\n";
        if (options_.requireCert) config << "require_certificate true\n";
    }
}

void Broker::start() {
    if (pid_ > 0) return;
    auto child = std::make_unique<Child>(
        std::vector<std::string>{"mosquitto", "-c", folder_ + "/mosquitto.conf"},
        std::vector<std::string>{}, folder_ + "/mosquitto.out");
    // An exit of the process also ends the wait, so a bad configuration fails at once and not
    // after 60 s; hence the second look at running() below. tlsPort_ is 0 without TLS, and then
    // the plain port alone is tried.
    const bool up = waitUntil(
        [&] { return !child->running() || (accepts(port_) && (!tlsPort_ || accepts(tlsPort_))); });
    if (!up || !child->running())
        throw std::runtime_error("the test's broker did not start: " + child->errText() + log());
    // From here the process outlives this Child. Until now the unique_ptr owned it, so a throw
    // above kills and reaps it.
    pid_ = child->release();
}

void Broker::stop() {
    if (pid_ <= 0) return;
    Child child(pid_);
    ::kill(pid_, SIGTERM);
    // SIGTERM lets mosquitto shut down in order, which includes saving a persistent broker's
    // state; SIGKILL is for one that has not ended within 60 s.
    if (!child.waitExit(60s)) {
        ::kill(pid_, SIGKILL);
        child.waitExit(60s);
    }
    pid_ = -1;
}

std::string Broker::log() const {
    std::ifstream in(folder_ + "/mosquitto.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Subscriber::Subscriber(int port, const std::string& filter, Options options) : filter_(filter) {
    initLibrary();
    const bool persistent = !options.clientId.empty();
    // Without a client id the library makes one up, which it allows only with a clean session;
    // with an id the clean flag is off and the broker keeps the session. The callbacks get this as
    // self, so the object must stay at its address.
    client_ = mosquitto_new(persistent ? options.clientId.c_str() : nullptr, !persistent, this);
    if (!client_) throw std::runtime_error("no MQTT client for the test");
    mosquitto_connect_callback_set(client_, onConnect);
    mosquitto_message_callback_set(client_, onMessage);
    mosquitto_subscribe_callback_set(client_, onSubscribe);
    mosquitto_publish_callback_set(client_, onPublish);
    if (!options.user.empty())
        mosquitto_username_pw_set(client_, options.user.c_str(), options.password.c_str());
    // The library's thread connects again after a loss (once a second).
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    // The broker's answer to the connection request is handled on the library's thread, so that
    // thread must run, with the callbacks already set, before the wait below can end.
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(client_);
        throw std::runtime_error("the test's subscriber cannot reach the broker");
    }
    // Waiting for onSubscribe means a test can publish right after construction without losing the
    // message. A refused login never subscribes, so it ends here after 60 s.
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 60s, [&] { return subscribed_; }))
        throw std::runtime_error("the test's subscription was not confirmed");
}

Subscriber::~Subscriber() {
    // The callbacks use this object and its client, so the library's thread has to end before the
    // client is freed.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
}

void Subscriber::onConnect(mosquitto* client, void* self, int code) {
    // Subscribed at every connect; a kept session has its subscription already.
    if (code == 0)
        mosquitto_subscribe(client, nullptr, static_cast<Subscriber*>(self)->filter_.c_str(), 1);
}

// Runs on the library's thread. The message belongs to the library and is gone after the callback,
// so topic and payload are copied, the payload by its length.
void Subscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& me = *static_cast<Subscriber*>(self);
    Received r;
    r.topic = message->topic;
    r.payload.assign(static_cast<const char*>(message->payload), message->payloadlen);
    r.retained = message->retain;
    // Taken before the lock, so waiting for the mutex does not shift the arrival time.
    r.at = std::chrono::steady_clock::now();
    std::lock_guard lock(me.mutex_);
    me.messages_.push_back(std::move(r));
    me.changed_.notify_all();
}

void Subscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto& me = *static_cast<Subscriber*>(self);
    std::lock_guard lock(me.mutex_);
    me.subscribed_ = true;
    me.changed_.notify_all();
}

void Subscriber::onPublish(mosquitto*, void* self, int) {
    auto& me = *static_cast<Subscriber*>(self);
    std::lock_guard lock(me.mutex_);
    ++me.published_;
    me.changed_.notify_all();
}

std::vector<Received> Subscriber::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<Received> Subscriber::on(const std::string& topic) const {
    std::vector<Received> found;
    for (const Received& r : messages())
        if (r.topic == topic) found.push_back(r);
    return found;
}

bool Subscriber::waitFor(const std::function<bool(const std::vector<Received>&)>& done,
                         std::chrono::milliseconds deadline) const {
    // The predicate is tested before the first wait, so messages that came earlier count too.
    // mutex_ is held while it runs and is not recursive, so done must not call messages() or on().
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return done(messages_); });
}

bool Subscriber::waitForLast(const std::string& topic, const std::string& payload,
                             std::chrono::milliseconds deadline) const {
    return waitFor(
        [&](const std::vector<Received>& all) {
            // The newest message on the topic decides alone: after "on" and then "off", a wait for
            // "on" continues until another "on" arrives.
            for (auto it = all.rbegin(); it != all.rend(); ++it)
                if (it->topic == topic) return it->payload == payload;
            return false;
        },
        deadline);
}

void Subscriber::publish(const std::string& topic, const std::string& payload, bool retain) {
    // The count is read before sending, as the acknowledgement can arrive before the lock is taken
    // again. With published_ at 2, the wait ends once onPublish makes it 3. No message id is
    // compared, so publish from one thread at a time.
    int before = 0;
    {
        std::lock_guard lock(mutex_);
        before = published_;
    }
    if (mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, retain) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("the test's publish failed");
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 60s, [&] { return published_ > before; }))
        throw std::runtime_error("the test's publish was not acknowledged");
}

} // namespace support
