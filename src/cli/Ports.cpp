/*
 * Turns port descriptions into aligned text for people or a JSON document for scripts. Both walk
 * the list in the order given; the text leaves out most of what is empty, while the JSON writes
 * null or an empty array so that each port's object has the same keys. Only the text compares
 * ports with each other, to tell whether a serial number picks out a single one.
 */
#include "cli/Ports.h"

#include "cli/Json.h"

#include <algorithm>
#include <cctype>

namespace cli {

namespace {

using platform::Port_description;
using platform::Port_use;

std::string Upper(std::string Text) {
    // toupper is undefined for most negative values, which a plain char may hold, hence the cast.
    for (char& C : Text)
        C = char(std::toupper(static_cast<unsigned char>(C)));
    return Text;
}

const char* Use_word(Port_use Use) {
    switch (Use) {
    case Port_use::Free:
        return "free";
    case Port_use::In_use:
        return "in use";
    case Port_use::No_access:
        return "no access";
    case Port_use::Unknown:
        // Leaves the switch for the return below, which also covers a value outside the
        // enumeration.
        break;
    }
    return "unknown";
}

std::string Use_text(const Port_description& Port) {
    std::string Text = Use_word(Port.use);
    if (Port.use == Port_use::No_access) Text += " (this user may not open it)";
    if (Port.use == Port_use::Unknown && !Port.use_detail.empty())
        Text += " (" + Port.use_detail + ")";
    return Text;
}

// How many of the ports answer to each serial number: usb:SERIAL picks a port
// only when it is the one.
std::size_t Ports_with(const std::vector<Port_description>& Ports, const std::string& Serial) {
    // A port from this list counts itself, so its own serial number gives at least 1. Case is
    // ignored: ab12 and AB12 are the same.
    return std::size_t(std::count_if(Ports.begin(), Ports.end(), [&](const Port_description& P) {
        return P.identity.usb.valid() && Upper(P.identity.usb.serial) == Upper(Serial);
    }));
}

std::string Joined(std::initializer_list<std::string> Parts, const char* Between) {
    std::string Out;
    for (const std::string& Part : Parts) {
        // Skipped before the separator is added, so an empty part followed by "port 2" gives "port
        // 2" with no leading comma.
        if (Part.empty()) continue;
        if (!Out.empty()) Out += Between;
        Out += Part;
    }
    return Out;
}

} // namespace

std::string Ports_long_text(const std::vector<Port_description>& Ports) {
    std::string Out;
    for (const Port_description& Port : Ports) {
        const platform::Port_identity& Id = Port.identity;
        // Put before each block but the first, so the early continue for ports without USB does
        // not lose the blank line.
        if (!Out.empty()) Out += '\n';
        Out += Id.name + "  " + Use_text(Port) + '\n';
        auto Line = [&Out](const char* Key, const std::string& Value) {
            if (Value.empty()) return;
            std::string Padded = std::string("  ") + Key + ':';
            // Pads the key to 14 characters so that the values line up: "  usb:" is 6 long and
            // gets 8 blanks. A key too long for that still gets one.
            Padded.resize(std::max<std::size_t>(Padded.size() + 1, 14), ' ');
            Out += Padded + Value + '\n';
        };
        Line("name", Id.friendly_name);
        for (const std::string& Link : Id.links)
            Line(Link.find("/by-path/") != std::string::npos ? "by-path" : "by-id", Link);
        // Shown only when no link was listed and the node differs from the name already in the
        // heading.
        if (!Id.node.empty() && Id.node != Id.name && Id.links.empty()) Line("device", Id.node);
        if (!Id.usb.valid()) {
            Line("usb", Id.pty ? "none (a pseudo-terminal)" : "none");
            continue;
        }
        Line("usb", Joined({Id.usb.vendor + ":" + Id.usb.product, Id.manufacturer, Id.product_name},
                           "  "));
        if (Id.usb.serial.empty()) {
            Line("serial", "none (the adapter has no serial number)");
        } else {
            // With two ports of serial 0001 the count is 2, and the text asks for the port's name
            // instead of offering usb:0001.
            const std::size_t Sharing = Ports_with(Ports, Id.usb.serial);
            Line("serial", Id.usb.serial + (Sharing == 1 ? "  (--port usb:" + Id.usb.serial + ")"
                                                         : "  (" + std::to_string(Sharing) +
                                                               " ports have it: name the port)"));
        }
        // Both parts may be empty; Line then drops the row.
        Line("interface", Joined({Id.usb.interface_number,
                                  Id.usb.port_number.empty() ? "" : "port " + Id.usb.port_number},
                                 ", "));
    }
    return Out;
}

std::string Ports_json(const std::vector<Port_description>& Ports) {
    TJson_writer J;
    J.Begin_object();
    J.Key("ports");
    J.Begin_array();
    for (const Port_description& Port : Ports) {
        const platform::Port_identity& Id = Port.identity;
        J.Begin_object();
        J.Key("name");
        J.String(Id.name);
        J.Key("device");
        J.String_or_null(Id.node);
        J.Key("use");
        // The two words that contain a blank get an underscore here; free and unknown are shared
        // with the text.
        J.String(Port.use == Port_use::In_use      ? "in_use"
                 : Port.use == Port_use::No_access ? "no_access"
                                                   : Use_word(Port.use));
        J.Key("use_detail");
        J.String_or_null(Port.use_detail);
        J.Key("stable_name");
        J.String_or_null(Id.stable_name());
        J.Key("links");
        J.Begin_array();
        for (const std::string& Link : Id.links)
            J.String(Link);
        J.End_array();
        J.Key("friendly_name");
        J.String_or_null(Id.friendly_name);
        J.Key("pty");
        J.Boolean(Id.pty);
        J.Key("usb");
        // The key is already written, so a value must follow in either case.
        if (!Id.usb.valid()) {
            J.Null();
        } else {
            J.Begin_object();
            J.Key("vendor_id");
            J.String(Id.usb.vendor);
            J.Key("product_id");
            J.String(Id.usb.product);
            J.Key("manufacturer");
            J.String_or_null(Id.manufacturer);
            J.Key("product");
            J.String_or_null(Id.product_name);
            J.Key("serial");
            J.String_or_null(Id.usb.serial);
            J.Key("interface");
            J.String_or_null(Id.usb.interface_number);
            J.Key("port");
            J.String_or_null(Id.usb.port_number);
            J.End_object();
        }
        J.End_object();
    }
    J.End_array();
    J.End_object();
    return J.Text();
}

} // namespace cli
