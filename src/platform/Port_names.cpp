// What is the same on every platform about naming a port: a port named by its
// adapter's serial number, and the USB identity in Windows' instance ids.
#include "platform/Port_identity.h"
#include "platform/Serial.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

std::string upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The hex digits after key ("VID_") in an id, lower case as sysfs writes them;
// empty when the id holds no such field.
std::string hex_field(const std::string& id, const char* key) {
    // The search runs on an upper-case copy, so key must be given in capitals. For
    // "USB\VID_0403&PID_6001\A10K3Z" and "VID_" the digits start at index 8 and stop at '&',
    // giving "0403".
    const std::string upper_id = upper(id);
    const size_t at = upper_id.find(key);
    if (at == std::string::npos) return {};
    size_t end = at + std::char_traits<char>::length(key);
    const size_t start = end;
    while (end < upper_id.size() && std::isxdigit(static_cast<unsigned char>(upper_id[end])))
        ++end;
    return lower(upper_id.substr(start, end - start));
}

bool starts_with_usb(const std::string& id) {
    return upper(id).rfind("USB\\", 0) == 0;
}

} // namespace

// Walks from the port's own id towards the root and stops at the first USB id that is not an
// interface. With "FTDIBUS\VID_0403+PID_6001+A10K3ZA\0000" first, that id is skipped for its bus,
// and "USB\VID_0403&PID_6001\A10K3Z" after it gives 0403, 6001 and serial A10K3Z.
Usb_identity usb_identity_of_instances(const std::vector<std::string>& instance_ids) {
    Usb_identity found;
    for (const std::string& id : instance_ids) {
        if (!starts_with_usb(id)) continue;
        // A function of a composite device: its interface, and its parent is the device.
        if (upper(id).find("&MI_") != std::string::npos) {
            // The nearest interface wins; one further up does not replace it. The walk goes on
            // because the ids and the serial number are taken from the parent.
            if (found.interface_number.empty()) found.interface_number = hex_field(id, "&MI_");
            continue;
        }
        found.vendor = hex_field(id, "VID_");
        found.product = hex_field(id, "PID_");
        // A malformed id ends the search with nothing, dropping an interface number already found,
        // so valid() never holds for half an identity.
        if (found.vendor.size() != 4 || found.product.size() != 4) return {};
        // USB\VID_0403&PID_6001\A10K3Z: the last part is the serial number,
        // unless Windows made one up (it holds '&' then).
        const size_t slash = id.rfind('\\');
        const std::string last = slash == std::string::npos ? std::string() : id.substr(slash + 1);
        // An id without a third part ends in its "VID_...&PID_..." text, and the '&' there keeps
        // that from passing as a serial number too.
        if (!last.empty() && last.find('&') == std::string::npos) found.serial = last;
        return found;
    }
    // An interface whose USB parent is not in the list counts as no identity at all.
    return {};
}

std::string port_summary(const Port_identity& id) {
    std::vector<std::string> parts;
    if (!id.friendly_name.empty()) parts.push_back(id.friendly_name);
    if (id.usb.valid()) {
        std::string names = id.manufacturer;
        if (!id.product_name.empty()) names += (names.empty() ? "" : " ") + id.product_name;
        // Without any name strings the ids stand in: vendor 0403, product 6001 and serial A10K3Z
        // read "USB 0403:6001, serial A10K3Z".
        if (names.empty()) names = "USB " + id.usb.vendor + ":" + id.usb.product;
        if (names != id.friendly_name) parts.push_back(names);
        parts.push_back(id.usb.serial.empty() ? std::string("no serial number")
                                              : "serial " + id.usb.serial);
    } else if (id.pty) {
        parts.push_back("a pseudo-terminal");
    }
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : ", ") + part;
    return out;
}

std::vector<Port_description> ports_with_serial(const std::string& serial,
                                                const Port_roots& roots) {
    std::vector<Port_description> found;
    // An empty serial would otherwise match every USB port that reports none.
    if (serial.empty()) return found;
    for (Port_description& port : describe_ports(false, roots))
        if (port.identity.usb.valid() && upper(port.identity.usb.serial) == upper(serial))
            found.push_back(std::move(port));
    return found;
}

std::string resolve_port(const std::string& name, const Port_roots& roots) {
    // Any other name goes back unchanged and unchecked; whether it exists shows only when it is
    // opened.
    if (name.rfind(usb_serial_prefix, 0) != 0) return name;
    const std::string serial = name.substr(std::char_traits<char>::length(usb_serial_prefix));
    if (serial.empty())
        throw Port_error(Port_error::Kind::No_such_port,
                         "cannot open " + name + ": no serial number after \"usb:\"");
    const std::vector<Port_description> found = ports_with_serial(serial, roots);
    auto shown = [](const Port_description& port) {
        const std::string stable = port.identity.stable_name();
        return port.identity.name + (stable.empty() ? "" : " (" + stable + ")");
    };
    if (found.empty())
        throw Port_error(Port_error::Kind::No_such_port,
                         "cannot open " + name + ": no USB serial adapter with serial number " +
                             serial + " is connected");
    if (found.size() > 1) {
        std::string all;
        // Joins the ports as a phrase: three of them read "a, b and c", two read "a and b".
        for (size_t k = 0; k < found.size(); ++k)
            all += (k == 0 ? "" : k + 1 == found.size() ? " and " : ", ") + shown(found[k]);
        throw Port_error(Port_error::Kind::Other,
                         "cannot open " + name + ": " + std::to_string(found.size()) +
                             " ports have serial number " + serial + ": " + all +
                             " (two adapters with the same number, or one with several ports); "
                             "name the port itself");
    }
    // The stable link is preferred because a node name may pass to another device between this
    // lookup and the open.
    const std::string stable = found.front().identity.stable_name();
    return stable.empty() ? found.front().identity.name : stable;
}

} // namespace platform
