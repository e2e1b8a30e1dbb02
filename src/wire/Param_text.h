#pragma once
// Reading the value of a parameter dump line, apart from the window so that
// it can be tested and fuzzed on its own.
#include <cstdint>
#include <string>

// The value of a dump line: its first two characters (the prefix) are taken
// for blanks, then leading blanks, then either an optional sign and decimal
// digits or one of "$", "x", "X", "0x", "0X" and hexadecimal digits, up to the
// end of the line. Decimal values must fit a signed 32-bit integer; up to
// eight hexadecimal digits are taken as the 32-bit pattern they spell.
// Returns false, leaving Value alone, when the line holds no such number.
bool Parse_param_text(const std::string& Line, int32_t& Value);
