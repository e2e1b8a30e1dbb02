#pragma once
// Reading the value of a parameter dump line, apart from the window so that
// it can be tested and fuzzed on its own.
#include <cstdint>
#include <string>

// The value of a dump line: after its first two characters (the prefix), an
// optional minus and decimal digits up to the end of the line, within the
// signed 32-bit range. Nothing else is a number here: a noisy line whose
// value picked up a stray byte (a blank, a letter, a sign, a high byte) is
// not read at all rather than read as a value the drive never sent.
// Returns false, leaving Value alone, when the line holds no such number.
bool Parse_param_text(const std::string& Line, int32_t& Value);

// The configuration flags of dump line 9: exactly "bt[", eight of '0' and
// '1' and "]". Returns false, leaving Flags alone, for any other line.
bool Parse_flags_text(const std::string& Line, std::string& Flags);
