/*
 * Cuts a broker address into scheme, host and port, checking each piece as it comes off, and
 * judges from a host's spelling alone whether it is this machine. Every refusal goes through one
 * helper that throws, so a caller of the parser gets a complete result or an exception. No name is
 * resolved here: a host is checked for its characters, not for whether it exists.
 */
#include "mqtt/Broker_url.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace mqtt {

namespace {

[[noreturn]] void refuse(const std::string& why) {
    throw std::invalid_argument(why);
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool is_ipv4(const std::string& text, int* first_octet) {
    int parts = 0, value = -1, digits = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (digits == 0 || value > 255) return false;
            if (parts == 0 && first_octet) *first_octet = value;
            ++parts;
            value = -1;
            digits = 0;
            continue;
        }
        // At most three digits keeps value at 999 or less, so it cannot overflow before the check
        // against 255.
        if (!std::isdigit(static_cast<unsigned char>(text[i])) || ++digits > 3) return false;
        value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
    }
    return parts == 4;
}

bool host_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

} // namespace

std::string Broker_url::text() const {
    // The parser lets a colon only into a bracketed host and strips the brackets; without them
    // back, the port could not be told apart.
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

Broker_url parse_broker_url(const std::string& url) {
    Broker_url result;
    const std::string scheme_end = "://";
    const std::size_t colon = url.find(scheme_end);
    if (colon == std::string::npos)
        refuse("the broker's address is mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    const std::string scheme = lower(url.substr(0, colon));
    if (scheme == "mqtt")
        result.tls = false;
    else if (scheme == "mqtts")
        result.tls = true;
    else
        refuse("the broker's address begins with mqtt:// or mqtts://, not " + scheme + "://");
    std::string rest = url.substr(colon + scheme_end.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // Looked for before the port is cut off, so that "user:word@host" gets this answer and not one
    // about a bad port, which would quote the password.
    if (rest.find('@') != std::string::npos)
        refuse("no user or password in the broker's address: give the user with --user and the "
               "password in a file with --password-file");
    if (rest.find_first_of("/?#") != std::string::npos)
        refuse("the broker's address takes no path: mqtt://HOST[:PORT]");

    std::string port_text;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) refuse("the IPv6 address in the broker's address lacks ]");
        result.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') refuse("after ] in the broker's address comes :PORT or nothing");
            port_text = after.substr(1);
            if (port_text.empty()) refuse("the broker's address has : but no port");
        }
        if (result.host.empty() ||
            !std::all_of(result.host.begin(), result.host.end(),
                         [](char c) {
                             return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' ||
                                    c == '.';
                         }) ||
            result.host.find(':') == std::string::npos)
            refuse("\"" + result.host + "\" is no IPv6 address");
    } else {
        // An IPv6 address without brackets fails here: "::1" leaves an empty host, and "fe80::1"
        // leaves ":1" as the port.
        const std::size_t port_at = rest.find(':');
        result.host = rest.substr(0, port_at);
        if (port_at != std::string::npos) {
            port_text = rest.substr(port_at + 1);
            if (port_text.empty()) refuse("the broker's address has : but no port");
        }
        if (result.host.empty()) refuse("the broker's address names no host");
        if (!std::all_of(result.host.begin(), result.host.end(), host_name_char))
            refuse("\"" + result.host + "\" is no host name");
    }
    if (port_text.empty()) {
        result.port = result.tls ? 8883 : 1883;
    } else {
        // Five digits make at most 99999, so stoi cannot overflow; "0" and "70000" get past this
        // check and fail the range below.
        if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            }))
            refuse("the broker's port is a number from 1 to 65535, not \"" + port_text + "\"");
        result.port = std::stoi(port_text);
        if (result.port < 1 || result.port > 65535)
            refuse("the broker's port is a number from 1 to 65535, not \"" + port_text + "\"");
    }
    return result;
}

bool is_loopback(const std::string& host) {
    std::string h = lower(host);
    if (!h.empty() && h.back() == '.') h.pop_back();
    if (h == "localhost") return true;
    // Needs the whole text to be an address: "127.example.com" is a name and falls through to
    // false.
    int first = -1;
    if (is_ipv4(h, &first)) return first == 127;
    if (h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
    for (const char* mapped : {"::ffff:", "0:0:0:0:0:ffff:"}) {
        const std::string prefix = mapped;
        if (h.rfind(prefix, 0) == 0 && is_ipv4(h.substr(prefix.size()), &first))
            return first == 127;
    }
    return false;
}

} // namespace mqtt
