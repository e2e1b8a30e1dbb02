#pragma once
// What `ports --long` and `ports --json` say of each port: the texts only, of
// the platform's descriptions, so that they are checked without hardware.
#include "platform/Port_identity.h"

#include <string>
#include <vector>

namespace cli {

// A block per port: its name and whether it is free, then what tells it
// apart (the stable name, the USB identity and names, the usb:SERIAL that
// picks it), a blank line between ports.
std::string Ports_long_text(const std::vector<platform::Port_description>& Ports);

// One object: "ports", an array with an object per port, every key always
// there (null where the system tells nothing).
std::string Ports_json(const std::vector<platform::Port_description>& Ports);

} // namespace cli
