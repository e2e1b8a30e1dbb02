#pragma once
// Pointing a link at a device in one step, as udev and the simulated drive
// leave it: the reconnect tests' stand-in for a device that comes back; and
// where a name leads in the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace support {

inline void relink(const std::string& link, const std::string& target) {
    const std::string temp = link + ".new";
    unlink(temp.c_str());
    ASSERT_EQ(symlink(target.c_str(), temp.c_str()), 0);
    ASSERT_EQ(rename(temp.c_str(), link.c_str()), 0);
}

// The path a name leads to with every link followed; empty when it leads nowhere.
inline std::string canonical(const std::string& name) {
    char* resolved = realpath(name.c_str(), nullptr);
    std::string out = resolved ? resolved : "";
    free(resolved);
    return out;
}

} // namespace support
