#pragma once
// Windows only: how a port's name reaches its device, and which errors of a port that was
// open and working say the device has gone; the window's port thread and the command
// line's port take them from here, so that both lose and find a port alike.

#include <string>

namespace platform::windows {

// "COM12" is reached only as "\\.\COM12"; any name without a folder in it is a device name
// and goes the same way. A name given with a path is taken as it is; the checks after the
// open refuse what is not a serial port. Throws std::runtime_error when the name is not
// valid UTF-8.
std::wstring device_path(const std::string& name);

// A GetLastError() code after a read, a write or a wait on a port that was open: true when
// the device has gone (an adapter pulled, a driver that let go of it, a pty whose other end
// closed under Wine).
bool vanished(unsigned long error);

} // namespace platform::windows
