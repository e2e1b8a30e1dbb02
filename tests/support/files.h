#pragma once
// Whole files as bytes, for tests that check what a program wrote.
#include <fstream>
#include <sstream>
#include <string>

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

} // namespace support
