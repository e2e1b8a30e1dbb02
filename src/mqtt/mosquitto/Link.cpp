// The link on Linux: Debian's libmosquitto, driven from a loop of our own
// (its socket and our wake-up descriptor in one poll()), so that every call
// into the library happens on the link's thread and the library needs no
// locking of its own. A session is a fresh client each time: what was not
// confirmed is the outbox's to send again, never the library's.
#include "mqtt/Link.h"

#include "mqtt/Backoff.h"

#include <mosquitto.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace mqtt {

namespace {

using Clock = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;

// The system's CA folder, where a client certificate is given without a CA file.
constexpr const char* System_ca_dir = "/etc/ssl/certs";

std::string errno_text(int error) {
    return std::strerror(error);
}

// A key protected by a passphrase is refused rather than asked for: the
// library would otherwise ask on the terminal, which a service has not.
extern "C" int refuse_passphrase(char*, int, int, void*) {
    return 0;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The text of a refusal in the broker's answer to the connect (MQTT 3.1.1).
std::string connack_text(int code) {
    switch (code) {
    case 1:
        return "the broker does not take MQTT 3.1.1";
    case 2:
        return "the broker refused the client id";
    case 3:
        return "the broker is not available";
    case 4:
        return "the broker refused the login (bad user name or password)";
    case 5:
        return "the broker refused the login (not authorised)";
    default:
        return "the broker refused the connection (code " + std::to_string(code) + ")";
    }
}

void check_readable(const std::string& path, const char* what) {
    if (path.empty()) return;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        throw Link_error(std::string("cannot read the ") + what + " " + path + ": " +
                         errno_text(errno));
    std::fclose(file);
}

struct Handle_deleter {
    void operator()(mosquitto* handle) const { mosquitto_destroy(handle); }
};
using Handle = std::unique_ptr<mosquitto, Handle_deleter>;

class Mosquitto_link final : public Link {
public:
    Mosquitto_link(const Link_options& options, Outbox& outbox)
        : options_(options), outbox_(outbox),
          backoff_(options.first_wait, options.longest_wait,
                   static_cast<uint32_t>(Clock::now().time_since_epoch().count()) ^
                       static_cast<uint32_t>(::getpid())) {
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) throw Link_error("cannot make an event descriptor: " + errno_text(errno));
        outbox_.set_wake([this] { wake(); });
        // The thread takes no signal meant for the program (the stop signals
        // wake the main thread's waits), and a write to a socket the broker
        // closed fails with EPIPE instead of ending the process.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            outbox_.set_wake({});
            ::close(wake_fd_);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    ~Mosquitto_link() override {
        close(ms(0));
        outbox_.set_wake({});
        ::close(wake_fd_);
    }

    std::vector<Event> take_events() override {
        std::lock_guard lock(mutex_);
        std::vector<Event> events;
        events.swap(events_);
        return events;
    }

    bool close(ms grace) override {
        {
            std::lock_guard lock(mutex_);
            if (!closing_) {
                closing_ = true;
                close_by_ = Clock::now() + grace;
            }
        }
        wake();
        if (thread_.joinable()) thread_.join();
        return outbox_.idle();
    }

private:
    struct Ending {
        bool was_up = false;
        ms lasted{0};
        std::string reason;
        bool refused = false;
        bool closed = false; // ended by close()
    };

    void wake() {
        const uint64_t one = 1;
        // A full counter already wakes the thread; nothing else can fail here.
        [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
    }

    void drain_wake() {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
    }

    void push(Event event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        if (options_.on_event) options_.on_event();
    }

    bool closing(Clock::time_point* by = nullptr) const {
        std::lock_guard lock(mutex_);
        if (by) *by = close_by_;
        return closing_;
    }

    void run() {
        for (;;) {
            if (closing()) return;
            const Ending end = session();
            if (end.closed || closing()) return;
            if (end.refused) {
                push(Event{Event::Kind::Refused, end.reason, ms(0), backoff_.tries(), end.was_up});
                return;
            }
            if (end.was_up) backoff_.session_lasted(end.lasted);
            const ms wait = backoff_.next();
            push(Event{Event::Kind::Retrying, end.reason, wait, backoff_.tries(), end.was_up});
            // The wait ends early only for close(); the outbox's wake-ups
            // while the broker is away are taken and slept over.
            const auto until = Clock::now() + wait;
            for (;;) {
                if (closing()) return;
                const auto now = Clock::now();
                if (now >= until) break;
                pollfd wake{wake_fd_, POLLIN, 0};
                const auto left = std::chrono::ceil<ms>(until - now).count();
                if (::poll(&wake, 1, static_cast<int>(std::min<long long>(left, 1000))) > 0)
                    drain_wake();
            }
        }
    }

    // Everything the client needs before its connect; a reason when it cannot
    // be set up (then the try is refused: these do not mend themselves).
    std::string configure(mosquitto* handle) {
        mosquitto_int_option(handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        const Message& will = options_.will;
        if (!will.topic.empty() &&
            mosquitto_will_set(handle, will.topic.c_str(), static_cast<int>(will.payload.size()),
                               will.payload.data(), will.qos, will.retain) != MOSQ_ERR_SUCCESS)
            return "the last will cannot be set";
        if (!options_.user.empty() &&
            mosquitto_username_pw_set(handle, options_.user.c_str(),
                                      options_.has_password ? options_.password.c_str()
                                                            : nullptr) != MOSQ_ERR_SUCCESS)
            return "the user name cannot be set";
        if (!options_.broker.tls) return {};
        if (options_.ca_file.empty()) mosquitto_int_option(handle, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        if (!options_.ca_file.empty() || !options_.cert_file.empty()) {
            const auto maybe = [](const std::string& text) {
                return text.empty() ? nullptr : text.c_str();
            };
            const int rc = mosquitto_tls_set(
                handle, maybe(options_.ca_file), options_.ca_file.empty() ? System_ca_dir : nullptr,
                maybe(options_.cert_file), maybe(options_.key_file), refuse_passphrase);
            if (rc != MOSQ_ERR_SUCCESS)
                return "TLS cannot be set up with the CA, certificate and key files given";
        }
        return {};
    }

    // What a failed call of the library means, in words; errno as it was
    // right after the call.
    std::string describe(int rc, int error) const {
        switch (rc) {
        case MOSQ_ERR_ERRNO:
            return errno_text(error);
        case MOSQ_ERR_EAI:
            return "cannot find the host " + options_.broker.host;
        case MOSQ_ERR_CONN_LOST:
            return tls_error_.empty() ? "the connection was lost"
                                      : "the connection was lost (TLS: " + tls_error_ + ")";
        case MOSQ_ERR_KEEPALIVE:
            return "the broker stopped answering";
        case MOSQ_ERR_NO_CONN:
            return "the connection closed";
        case MOSQ_ERR_TLS:
            return "TLS: " +
                   (tls_error_.empty() ? std::string("the handshake failed") : tls_error_);
        case MOSQ_ERR_CONN_REFUSED:
            return refused_code_ >= 0 ? connack_text(refused_code_)
                                      : std::string("the broker refused the connection");
        default:
            return mosquitto_strerror(rc);
        }
    }

    // A TLS failure that the next try would meet again: a certificate not
    // trusted or refused, files that do not load, TLS against a port without
    // it. A connection cut in the middle of a handshake is worth another try.
    bool tls_failure_is_final() const {
        const std::string text = lower(tls_error_);
        return text.find("eof") == std::string::npos && text.find("reset") == std::string::npos;
    }

    void send_due(mosquitto* handle, int* rc) {
        Outbox::Item item;
        while (*rc == MOSQ_ERR_SUCCESS && outbox_.next(item)) {
            int id = 0;
            const Message& message = item.message;
            early_done_.clear();
            in_publish_ = true;
            *rc = mosquitto_publish(handle, &id, message.topic.c_str(),
                                    static_cast<int>(message.payload.size()),
                                    message.payload.data(), message.qos, message.retain);
            in_publish_ = false;
            if (*rc != MOSQ_ERR_SUCCESS) {
                outbox_.returned(std::move(item));
                return;
            }
            outbox_.handed(std::move(item), id);
            // A QoS 0 message is written inside the publish call, and its
            // confirmation came before its id was known.
            for (const int early : early_done_)
                outbox_.done(early);
        }
    }

    Ending session() {
        Ending end;
        up_ = false;
        refused_code_ = -1;
        tls_error_.clear();
        Handle handle(mosquitto_new(options_.client_id.c_str(), true, this));
        if (!handle) {
            end.reason = "cannot make an MQTT client: " + errno_text(errno);
            return end;
        }
        if (const std::string why = configure(handle.get()); !why.empty()) {
            end.reason = why;
            end.refused = true;
            return end;
        }
        mosquitto_connect_callback_set(handle.get(), on_connect);
        mosquitto_publish_callback_set(handle.get(), on_publish);
        mosquitto_log_callback_set(handle.get(), on_log);

        const auto started = Clock::now();
        Clock::time_point up_since{};
        bool was_up = false;
        int rc = mosquitto_connect_async(handle.get(), options_.broker.host.c_str(),
                                         options_.broker.port,
                                         static_cast<int>(options_.keepalive.count()));
        int error = errno;
        bool tcp_up = false;
        while (rc == MOSQ_ERR_SUCCESS) {
            if (up_ && !was_up) {
                was_up = true;
                up_since = Clock::now();
                push(Event{Event::Kind::Connected, {}, ms(0), 0, false});
            }
            Clock::time_point close_by;
            if (closing(&close_by)) {
                if (!up_ || outbox_.idle() || Clock::now() >= close_by) {
                    end.closed = true;
                    if (up_) goodbye(handle.get());
                    break;
                }
            }
            if (up_) send_due(handle.get(), &rc);
            if (rc != MOSQ_ERR_SUCCESS) {
                error = errno;
                break;
            }
            const auto now = Clock::now();
            if (!up_ && now - started >= options_.connect_timeout) {
                end.reason = "no answer from the broker within " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                options_.connect_timeout)
                                                .count()) +
                             " s";
                break;
            }
            const int fd = mosquitto_socket(handle.get());
            if (fd < 0) {
                rc = MOSQ_ERR_NO_CONN;
                break;
            }
            // Until the connection is made its writability says it is; after
            // that, only what the library has to write is waited for.
            const bool want_out = up_ ? mosquitto_want_write(handle.get()) : !tcp_up;
            pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (want_out ? POLLOUT : 0)), 0},
                             {wake_fd_, POLLIN, 0}};
            auto timeout = ms(1000); // the library's keepalive runs in whole seconds
            if (!up_)
                timeout = std::min(timeout,
                                   std::chrono::ceil<ms>(started + options_.connect_timeout - now));
            if (closing(&close_by))
                timeout = std::min(timeout, std::chrono::ceil<ms>(close_by - now));
            timeout = std::max(timeout, ms(0));
            if (::poll(fds, 2, static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
                rc = MOSQ_ERR_ERRNO;
                error = errno;
                break;
            }
            if (fds[1].revents) drain_wake();
            if (!tcp_up && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
                int so_error = 0;
                socklen_t length = sizeof so_error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) == 0 &&
                    so_error != 0) {
                    rc = MOSQ_ERR_ERRNO;
                    error = so_error;
                    break;
                }
                tcp_up = true;
            }
            // Read even when poll() said nothing: TLS may hold a whole record
            // already read from the socket, and its handshake goes on here.
            rc = mosquitto_loop_read(handle.get(), 1);
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_write(handle.get(), 1);
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(handle.get());
            error = errno;
        }
        if (end.reason.empty() && !end.closed) {
            end.reason = describe(rc, error);
            if (rc == MOSQ_ERR_CONN_REFUSED) end.refused = refused_code_ != 3;
            // TLS 1.3 tells a missing or refused client certificate only
            // after the handshake: the read that follows fails with its alert.
            if (rc == MOSQ_ERR_TLS || (!was_up && !tls_error_.empty()))
                end.refused = tls_failure_is_final();
            if (rc != MOSQ_ERR_TLS && rc != MOSQ_ERR_CONN_LOST && !tls_error_.empty())
                end.reason += " (TLS: " + tls_error_ + ")";
        }
        end.was_up = was_up;
        if (was_up) end.lasted = std::chrono::duration_cast<ms>(Clock::now() - up_since);
        up_ = false;
        outbox_.lost();
        return end;
    }

    // Says goodbye, so that the broker drops the will, and lets the words out.
    void goodbye(mosquitto* handle) {
        if (mosquitto_disconnect(handle) != MOSQ_ERR_SUCCESS) return;
        const auto until = Clock::now() + ms(1000);
        while (mosquitto_want_write(handle) && Clock::now() < until) {
            pollfd out{mosquitto_socket(handle), POLLOUT, 0};
            if (out.fd < 0 || ::poll(&out, 1, 100) < 0) return;
            if (mosquitto_loop_write(handle, 1) != MOSQ_ERR_SUCCESS) return;
        }
    }

    static Mosquitto_link& self(void* data) { return *static_cast<Mosquitto_link*>(data); }

    static void on_connect(mosquitto*, void* data, int code) {
        Mosquitto_link& link = self(data);
        if (code != 0) {
            link.refused_code_ = code;
            return;
        }
        link.up_ = true;
        link.outbox_.connected();
    }

    static void on_publish(mosquitto*, void* data, int id) {
        Mosquitto_link& link = self(data);
        if (link.in_publish_)
            link.early_done_.push_back(id);
        else
            link.outbox_.done(id);
    }

    static void on_log(mosquitto*, void* data, int level, const char* text) {
        if (level != MOSQ_LOG_ERR || !text) return;
        Mosquitto_link& link = self(data);
        std::string line = text;
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
        const std::string prefix = "OpenSSL Error[";
        if (line.rfind(prefix, 0) == 0) {
            const std::size_t words = line.rfind(':');
            if (words != std::string::npos) line = line.substr(words + 1);
        } else if (line.rfind("Error: ", 0) == 0) {
            line = line.substr(7);
        }
        // The first error says what went wrong; the later ones how it ended.
        if (link.tls_error_.empty()) link.tls_error_ = line;
    }

    const Link_options options_;
    Outbox& outbox_;
    int wake_fd_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_; // guards events_, closing_, close_by_
    std::vector<Event> events_;
    bool closing_ = false;
    Clock::time_point close_by_{};

    // The link's thread only (the library's callbacks run on it).
    Backoff backoff_;
    bool up_ = false;
    int refused_code_ = -1;
    std::string tls_error_;
    bool in_publish_ = false;
    std::vector<int> early_done_;
};

} // namespace

bool available() {
    return true;
}

std::string unavailable_reason() {
    return {};
}

std::unique_ptr<Link> Link::open(const Link_options& options, Outbox& outbox) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    if (options.broker.tls) {
        check_readable(options.ca_file, "CA file");
        check_readable(options.cert_file, "certificate file");
        check_readable(options.key_file, "key file");
    }
    if (options.cert_file.empty() != options.key_file.empty())
        throw Link_error("a certificate needs its key, and a key its certificate");
    return std::make_unique<Mosquitto_link>(options, outbox);
}

} // namespace mqtt
