#pragma once
// Whole files as bytes, for tests that check what a program wrote; stand-ins for what is no
// regular file.
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#ifndef _WIN32 // the window's tests built for Windows read files only: no device nodes there
#include <sys/sysmacros.h>
#endif

namespace support {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A device node at `path`, in a test's own folder, standing in for the machine's null device:
// code under test that wrongly writes to, replaces or removes "a device" does it to this node,
// never to /dev/null (tests run as root). False where nodes cannot be made (no CAP_MKNOD).
#ifndef _WIN32
inline bool makeDeviceStandIn(const std::string& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}
#endif

} // namespace support
