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
