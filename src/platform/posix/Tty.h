#pragma once
// Linux only: how a serial device is opened, set up and found, shared by the window's port
// thread and the command-line program's platform::Serial, so that both refuse and report
// alike.
#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::posix {

// Opens the device behind name (a link is followed) for reading and writing, non-blocking,
// refusing one in use: a live UUCP lock file, TIOCEXCL held, or a flock of another open
// (this process included). Returns the descriptor, or -1 with errno's code in *error (EBUSY
// when in use). *exclusive_set tells whether this open set TIOCEXCL.
int open_exclusive(const std::string& name, bool* exclusive_set, int* error);
// Closes what open_exclusive opened, clearing TIOCEXCL when this open set it.
void close_exclusive(int fd, bool exclusive_set);

// The system's text for an open failure of device, with a hint on how the port is made
// accessible (permissions) or why it is refused (in use).
std::string open_error_text(int error, const std::string& device);

enum class Parity { None, Odd, Even, Mark, Space };
// Raw binary bytes, receiver on, modem control lines ignored, no flow control of either kind,
// no parity checking of input, and the given frame. The baud rate is not touched.
void put_line_settings(termios& settings, int data_bits, Parity parity, bool two_stop_bits);

// The serial devices under dev_root that sysfs (sys_class_tty) shows with a device behind
// them (no virtual terminals, no ptys, no phantom 8250 ports) and that can be opened
// exclusively now, in natural order (ttyS2 before ttyS10).
// Whether the sysfs entry of a tty (sys_class_tty/ttyS3) is one the 8250 driver registers
// without a UART behind it, read without opening the port.
bool phantom_port(const std::string& entry);
// Natural order of names: runs of digits compare by value (ttyS2 before ttyS10).
bool natural_less(const std::string& a, const std::string& b);

std::vector<std::string> list_tty_ports(const std::string& sys_class_tty = "/sys/class/tty",
                                        const std::string& dev_root = "/dev");

} // namespace platform::posix
