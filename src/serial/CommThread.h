#pragma once
// TCommThread, the port event thread of one connection of TComPort: one
// implementation per platform, with the same interface, events and order
// (README: which file is which).
#include <string>

#ifdef _WIN32
#include "serial/windows/CommThread.h"
#else
#include "serial/posix/CommThread.h"
#endif

// The system's text for an open failure of Device (errno on Linux, the last
// error code on Windows), with a hint on how the port is made accessible or
// why it is refused (in use, no such port).
std::string OpenErrorText(int Error, const std::string& Device);
