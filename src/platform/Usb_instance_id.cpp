// Windows names a device by its instance ID: the bus, the hardware IDs, the
// instance. What tells one USB serial adapter from another is in it.
#include "platform/Port_identity.h"

#include <cctype>

namespace platform {

namespace {

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool is_hex(const std::string& text) {
    if (text.size() != 4) return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The value after KEY_ in one of the parts of ids (split at sep), or empty.
std::string field(const std::string& ids, char sep, const std::string& key) {
    size_t at = 0;
    while (at <= ids.size()) {
        const size_t end = ids.find(sep, at);
        const std::string part =
            ids.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part.rfind(key + "_", 0) == 0) return part.substr(key.size() + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

} // namespace

Usb_identity usb_identity_from_instance_id(const std::string& id) {
    const std::string text = upper(id);
    const size_t first = text.find('\\');
    if (first == std::string::npos) return {};
    const std::string bus = text.substr(0, first);
    const size_t second = text.find('\\', first + 1);
    const std::string ids = text.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::string instance =
        second == std::string::npos ? std::string() : id.substr(second + 1);
    Usb_identity usb;
    if (bus == "USB") {
        usb.vendor = field(ids, '&', "VID");
        usb.product = field(ids, '&', "PID");
        usb.interface_number = field(ids, '&', "MI");
        // A serial number of the device's own; one Windows made up holds '&'.
        if (usb.interface_number.empty() && !instance.empty() &&
            instance.find('&') == std::string::npos)
            usb.serial = instance;
    } else if (bus == "FTDIBUS") {
        // VID_0403+PID_6001+A50285BIA: the serial with the port's letter.
        usb.vendor = field(ids, '+', "VID");
        usb.product = field(ids, '+', "PID");
        const size_t plus = ids.find('+');
        const size_t last = plus == std::string::npos ? plus : ids.find('+', plus + 1);
        if (last != std::string::npos)
            usb.serial = id.substr(first + 1 + last + 1, ids.size() - last - 1);
    } else {
        return {};
    }
    if (!is_hex(usb.vendor) || !is_hex(usb.product)) return {};
    return usb;
}

} // namespace platform
