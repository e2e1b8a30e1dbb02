#pragma once
// A serial port to one drive, opened the way the window opens it.
#include "platform/Port_identity.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Port_error : public std::runtime_error {
public:
    enum class Kind { No_such_port, In_use, Access_denied, Gone, Other };
    Port_error(Kind kind, const std::string& message);
    Kind kind() const noexcept;

private:
    Kind kind_;
};

class Serial {
public:
    virtual ~Serial() = default;
    // Exclusive, 9600 8N1, no flow control, DTR/RTS as the window leaves them, input
    // flushed. The message of a failure is the window's open-failure text (with the
    // dialout hint on Linux for Access_denied).
    static std::unique_ptr<Serial> open(const std::string& name);
    virtual void write(std::string_view bytes) = 0; // every byte, or throws Port_error
    // Waits up to `timeout` for bytes; returns 0 when none came; throws
    // Port_error(Kind::Gone) once the device has vanished.
    virtual std::size_t read(char* buffer, std::size_t capacity,
                             std::chrono::milliseconds timeout) = 0;
};

std::vector<std::string> list_ports(); // what `ports` prints, one per line

// The device to open for a port name as the operator gives it: the name
// itself, or for usb:SERIAL the one port of the adapter with that USB serial
// number, by its stable link where udev made one. Throws Port_error naming
// every such port when there are several, and when there is none.
std::string resolve_port(const std::string& name, const Port_roots& roots = {});

} // namespace platform
