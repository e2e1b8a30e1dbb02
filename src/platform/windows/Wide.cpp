/*
 * Converts text between UTF-8 and UTF-16 by calling the Win32 converter twice: once without an
 * output buffer to learn the length, then again to fill a string of just that length. Input that
 * cannot be converted throws in widen but gives an empty string in narrow, so text on its way to a
 * message does not raise a second error. The error text lookup ends in narrow too.
 */
#include "platform/windows/Wide.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace platform::windows {

std::wstring widen(std::string_view text, std::string_view what) {
    // The converter treats a zero length as an error, so without this an empty text would be
    // reported as invalid UTF-8.
    if (text.empty()) return {};
    if (text.size() > INT_MAX) throw std::runtime_error(std::string(what) + " is too long");
    const int size = static_cast<int>(text.size());
    const int wide =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wide <= 0) throw std::runtime_error(std::string(what) + " is not valid UTF-8");
    std::wstring result(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, result.data(), wide);
    return result;
}

std::string narrow(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) text.assign(buffer, length);
    // FormatMessageW allocated this buffer itself; it is released only after the text has been
    // copied out.
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return narrow(text);
}

} // namespace platform::windows
