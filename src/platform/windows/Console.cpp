#include "platform/Console.h"

#include "platform/Output.h"
#include "platform/windows/Wide.h"

#include <windows.h>

#include <cstdio>

#include <shellapi.h>

#include <ostream>

namespace platform {

size_t output::write_some(const char* data, size_t size, Output_failure& failure) {
    // WriteFile on the handle itself: no text mode turns "\n" into "\r\n", so the files and
    // rows are the Linux program's bytes.
    DWORD written = 0;
    const bool ok =
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, DWORD(size), &written, nullptr) != 0;
    if (ok && written > 0) return written;
    const DWORD error = ok ? DWORD(ERROR_WRITE_FAULT) : GetLastError();
    // A pipe whose reader has gone: "is being closed" on Windows, "not connected" under Wine.
    failure.reader_gone =
        error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
    failure.reason = windows::error_text(error);
    return 0;
}

bool stderr_is_terminal() noexcept {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool stdin_is_terminal() noexcept {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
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

bool stderr_takes_escapes() noexcept {
    // Consoles before Windows 10 and some hosts have no virtual terminal mode: they would
    // show the codes as text. Wine's console (8.0) takes the mode and still shows them.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) return false;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(err, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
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

void attach_parent_console() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return; // started from no console
    // Nothing to tell where the streams cannot go: they stay as they were.
    if (std::freopen("CONOUT$", "w", stdout) == nullptr) return;
    if (std::freopen("CONOUT$", "w", stderr) == nullptr) return;
}

} // namespace platform
