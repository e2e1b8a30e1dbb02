#pragma once
// Windows only: the UTF-8 the rest of the program speaks and the UTF-16 of the wide
// Win32 calls, and the system's own text for an error code.

#include <string>
#include <string_view>

namespace platform::windows {

// Throws std::runtime_error naming `what` when `text` is not valid UTF-8.
std::wstring widen(std::string_view text, std::string_view what);
// Lone surrogates become U+FFFD: a name the system gave us is shown, never refused.
std::string narrow(std::wstring_view text);
// FormatMessageW's text for a GetLastError() code, without its trailing period and line
// end, in UTF-8; "error N" when the system has none.
std::string error_text(unsigned long code);

} // namespace platform::windows
