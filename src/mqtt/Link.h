#pragma once
// The program's link to an MQTT broker: one session at a time on a thread of
// its own, kept up for as long as the link lives. It publishes what its
// outbox holds and subscribes to nothing, so nothing the broker sends reaches
// the program. Built on Linux with Debian's libmosquitto (mosquitto/); the
// Windows build has no MQTT client (windows/), and available() says so.
#include "mqtt/Broker_url.h"
#include "mqtt/Outbox.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace mqtt {

// False where this build has no MQTT client; unavailable_reason() says why.
bool available();
std::string unavailable_reason();

struct Link_options {
    Broker_url broker;
    std::string client_id;
    std::string user;     // empty: no login
    std::string password; // with a user only; never shown
    bool has_password = false;
    std::string ca_file; // mqtts: the CA that signed the broker's certificate; empty: the system's
    std::string cert_file, key_file; // mqtts: the program's own certificate and key, both or none
    std::chrono::seconds keepalive{30};
    // What the broker publishes when the session ends without a goodbye (a
    // killed process, a cut network).
    Message will;
    // Waits between tries.
    std::chrono::milliseconds first_wait{1000}, longest_wait{30000};
    // A try that brings no session within this long has failed.
    std::chrono::milliseconds connect_timeout{15000};
    // Called on the link's thread after each event, so that a waiting owner
    // wakes to take it; must not call the link.
    std::function<void()> on_event;
};

// A file of the options cannot be used (unreadable, no certificate in it).
class Link_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Event {
    enum class Kind {
        Connected, // a session is up; the retained messages are being published
        Retrying,  // a try failed or the session ended; the next try after retry_in
        Refused,   // the broker or TLS refused the program: no more tries
    };
    Kind kind = Kind::Connected;
    std::string reason;                   // Retrying, Refused: why, in words
    std::chrono::milliseconds retry_in{}; // Retrying
    int tries = 0;                        // Retrying: tries since the last session
    bool was_up = false;                  // Retrying: a session had been up
};

class Link {
public:
    // Starts the thread, which tries at once. Throws Link_error for options
    // the client cannot use (not for a broker that is away: that is retried).
    static std::unique_ptr<Link> open(const Link_options& options, Outbox& outbox);
    virtual ~Link() = default; // close() with no grace when not closed

    // What happened since the last call, in order.
    virtual std::vector<Event> take_events() = 0;
    // Hands over what the outbox holds and waits up to grace until the broker
    // has confirmed it, then says goodbye (the broker then drops the will) and
    // ends the thread. True when the outbox was idle at the end.
    virtual bool close(std::chrono::milliseconds grace) = 0;
};

} // namespace mqtt
