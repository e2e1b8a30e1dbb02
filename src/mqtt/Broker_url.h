#pragma once
// Where the broker is: mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS), and
// whether that host is this machine.
#include <string>

namespace mqtt {

struct Broker_url {
    std::string host; // a name, an IPv4 address, or an IPv6 address without brackets
    int port = 0;     // 1883 for mqtt, 8883 for mqtts when the address names none
    bool tls = false;
    // As the program shows it: mqtts://[::1]:8883
    std::string text() const;
};

// Throws std::invalid_argument saying what is wrong: another scheme, a user
// or password inside the address (they belong in --user and a password file,
// not on a command line that ps shows), a path, a port out of range, a host
// with characters no host name has.
Broker_url parse_broker_url(const std::string& url);

// True only for what is this machine whatever the name service says:
// "localhost", 127.0.0.0/8 and ::1 (also as ::ffff:127.x.y.z).
bool is_loopback(const std::string& host);

} // namespace mqtt
