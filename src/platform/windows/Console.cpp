#include "platform/Console.h"

#include "platform/windows/Wide.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace platform {

bool stderr_is_terminal() noexcept {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool stdout_on_stderr_terminal() noexcept {
    // A process has one console at most: both on a console is both on that one.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 &&
           GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::optional<std::string> environment(const char* name) {
    // The wide call, so that a value in any script arrives whole.
    const std::wstring wide_name = windows::widen(name, "the variable's name");
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    return windows::narrow(value);
}

Help_conventions help_conventions() {
    Help_conventions c;
    c.example_port = "COM5";
    c.port_words = "a COM port (COM5)";
    c.stable_words = "the device manager's name (\"USB Serial Port (COM5)\")";
    c.set_port_variable = "set TAVRO_ZEDI_PORT=COM5";
    c.slash_help = true;
    return c;
}

void stdout_binary() {
    // Text mode would turn every "\n" into "\r\n": the files and rows stay as on Linux.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::vector<std::string> arguments(int argc, char** argv) {
    // argv is in the system's code page, which cannot hold every name: the wide command
    // line can, split by the same rules.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return argc < 1 ? std::vector<std::string>{}
                        : std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i)
        result.push_back(windows::narrow(wide[i]));
    LocalFree(wide);
    return result;
}

} // namespace platform
