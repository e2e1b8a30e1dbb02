// The Windows build has no MQTT client: Debian ships libmosquitto and OpenSSL
// for Linux only, not for MinGW-w64.
#include "mqtt/Link.h"

namespace mqtt {

bool available() {
    return false;
}

std::string unavailable_reason() {
    return "the Windows program has no MQTT client (it is built without libmosquitto and "
           "OpenSSL); run publish on Linux";
}

std::unique_ptr<Link> Link::open(const Link_options&, Outbox&) {
    throw Link_error(unavailable_reason());
}

} // namespace mqtt
