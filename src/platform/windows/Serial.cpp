#include "platform/Serial.h"

#include "platform/windows/Device.h"
#include "platform/windows/Wide.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <tuple>

namespace platform {

namespace {

using windows::device_path;
using windows::error_text;
using windows::narrow;
using windows::vanished;
using windows::widen;

// A write the device does not take within this long has stalled (a driver that stopped, an
// adapter half gone): better an error than a hang.
constexpr DWORD Write_stall_ms = 5000;

Port_error::Kind kind_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
        return Port_error::Kind::No_such_port;
    // The serial driver answers a second open of a port with "access denied": on Windows
    // that is how a port held by another program shows.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return Port_error::Kind::In_use;
    default:
        return Port_error::Kind::Other;
    }
}

std::string open_error_text(DWORD error) {
    std::string text = error_text(error);
    switch (kind_of(error)) {
    case Port_error::Kind::No_such_port:
        text += ". There is no such port: `tavro-zedi-cli ports` lists the ports of this "
                "computer.";
        break;
    case Port_error::Kind::In_use:
        text += ". The port is in use by another program, or already open in this one.";
        break;
    default:
        text += ".";
        break;
    }
    return text;
}

// "COM6:" is the DOS spelling of COM6: the same port, named without the colon (which would
// read "COM6:: ..." in a message).
std::string port_name(const std::string& name) {
    if (name.size() > 1 && name.back() == ':' && name.find_first_of("\\/:") == name.size() - 1)
        return name.substr(0, name.size() - 1);
    return name;
}

class Com_port final : public Serial {
public:
    Com_port(std::string name, HANDLE handle) : name_(std::move(name)), handle_(handle) {}
    ~Com_port() override { CloseHandle(handle_); }
    Com_port(const Com_port&) = delete;
    Com_port& operator=(const Com_port&) = delete;

    void write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1 << 16));
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr))
                throw failed(GetLastError());
            if (written == 0)
                throw Port_error(Port_error::Kind::Other, name_ + ": the port takes no more bytes");
            bytes.remove_prefix(written);
        }
    }

    std::size_t read(char* buffer, std::size_t capacity,
                     std::chrono::milliseconds timeout) override {
        if (capacity == 0) return 0;
        // The first byte is waited for up to the timeout (a total timeout alone, which every
        // driver and Wine honour); what has arrived with it is then taken without a wait.
        set_read_timeout(timeout);
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, 1, &got, nullptr)) throw failed(GetLastError());
        if (got == 0) {
            // A read that ends at once on a port that was asked to wait has lost its device
            // (a pty whose other end closed reads as end of file).
            if (timeout.count() > 0 && !alive()) throw gone();
            return 0;
        }
        COMSTAT status{};
        DWORD errors = 0;
        if (!ClearCommError(handle_, &errors, &status)) throw failed(GetLastError());
        const DWORD more = DWORD(std::min<std::size_t>(status.cbInQue, capacity - 1));
        DWORD rest = 0;
        if (more > 0 && !ReadFile(handle_, buffer + 1, more, &rest, nullptr))
            throw failed(GetLastError());
        return 1 + std::size_t(rest);
    }

    // Also bounds every write: a write the port does not take in time fails.
    void set_read_timeout(std::chrono::milliseconds timeout) {
        const long long ms = std::clamp<long long>(timeout.count(), 0, MAXDWORD - 1);
        if (ms == read_timeout_ms_) return;
        COMMTIMEOUTS timeouts{};
        if (ms == 0) {
            // Return at once with what is there: a zero total would mean "wait forever".
            timeouts.ReadIntervalTimeout = MAXDWORD;
        } else {
            timeouts.ReadTotalTimeoutConstant = DWORD(ms);
        }
        timeouts.WriteTotalTimeoutConstant = Write_stall_ms;
        if (!SetCommTimeouts(handle_, &timeouts)) throw failed(GetLastError());
        read_timeout_ms_ = ms;
    }

private:
    bool alive() const {
        COMSTAT status{};
        DWORD errors = 0;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        return ClearCommError(handle_, &errors, &status) && GetCommState(handle_, &dcb);
    }

    Port_error gone() const {
        return Port_error(Port_error::Kind::Gone, name_ + ": the port has vanished");
    }
    Port_error failed(DWORD error) const {
        if (vanished(error)) return gone();
        return Port_error(Port_error::Kind::Other, name_ + ": " + error_text(error));
    }

    std::string name_;
    HANDLE handle_;
    long long read_timeout_ms_ = -1;
};

[[noreturn]] void refuse(const std::string& name, DWORD error) {
    throw Port_error(kind_of(error), "cannot open " + name + ": " + open_error_text(error));
}

// COM2 before COM10, then by name.
bool port_order(const std::string& a, const std::string& b) {
    auto split = [](const std::string& name) {
        std::size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
            --digits;
        std::string number = name.substr(digits);
        number.erase(0, std::min(number.find_first_not_of('0'), number.size()));
        return std::tuple(name.substr(0, digits), number.size(), number);
    };
    const auto left = split(a);
    const auto right = split(b);
    if (left != right) return left < right;
    return a < b;
}

} // namespace

std::unique_ptr<Serial> Serial::open(const std::string& given) {
    const std::string name = port_name(given);
    if (name.empty())
        throw Port_error(Port_error::Kind::No_such_port, "cannot open the port: no port named");
    std::wstring path;
    try {
        path = device_path(name);
    } catch (const std::runtime_error& bad) {
        throw Port_error(Port_error::Kind::No_such_port,
                         "cannot open the port: " + std::string(bad.what()));
    }
    // No sharing: the port is ours alone until we close it.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) refuse(name, GetLastError());
    auto port = std::make_unique<Com_port>(name, handle);

    // Only a serial port goes on: a file or another device named by mistake is let go
    // before a byte is written to it.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &dcb))
        throw Port_error(Port_error::Kind::Other,
                         "cannot open " + name + ": it is not a serial port.");

    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // As the window leaves them: DTR and RTS low.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!SetCommState(handle, &dcb)) refuse(name, GetLastError());
    port->set_read_timeout(std::chrono::milliseconds(0));
    PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    return port;
}

std::vector<std::string> list_ports() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports; // no key: the system has no serial port
    for (DWORD index = 0;; ++index) {
        wchar_t value_name[256];
        DWORD name_length = DWORD(std::size(value_name));
        wchar_t data[256];
        DWORD data_bytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, value_name, &name_length, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data), &data_bytes);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        std::wstring port(data, data_bytes / sizeof(wchar_t));
        while (!port.empty() && port.back() == L'\0')
            port.pop_back();
        if (!port.empty()) ports.push_back(narrow(port));
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end(), port_order);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

} // namespace platform

namespace platform::windows {

std::wstring device_path(const std::string& name) {
    const std::wstring wide = widen(name, "the port name");
    if (wide.find_first_of(L"\\/:") != std::wstring::npos) return wide;
    return L"\\\\.\\" + wide;
}

bool vanished(unsigned long error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_IO_DEVICE:
    case ERROR_NOT_READY:
    case ERROR_OPERATION_ABORTED:
    case ERROR_BROKEN_PIPE:
    case ERROR_HANDLE_EOF:
        return true;
    default:
        return false;
    }
}

} // namespace platform::windows
