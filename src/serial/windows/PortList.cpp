// The port probe on Windows: the COM ports the registry's SERIALCOMM lists (as
// the command-line program's `ports` does), each listed when it can be opened
// now, named as the system names them: "COM1" to "COM9", "\\.\COM10" and up.
#include "serial/ComPort.h"

#include "serial/CommThread.h"

#include "platform/Serial.h"
#include "platform/windows/Wide.h"

#include <windows.h>

#include <string>

namespace {

std::string System_name(const std::string& Port) {
    if (Port.size() > 4 && Port.compare(0, 3, "COM") == 0) return "\\\\.\\" + Port;
    return Port;
}

} // namespace

void ListComPorts(QStringList* List) {
    if (List == nullptr) return;
    for (const std::string& Port : platform::list_ports()) {
        const std::string Name = System_name(Port);
        const std::wstring Path =
            Name.rfind("\\\\.\\", 0) == 0
                ? platform::windows::widen(Name, "the port name")
                : L"\\\\.\\" + platform::windows::widen(Name, "the port name");
        // As the port will be opened: exclusively. A port in use (also by
        // this program) is left out.
        if (TCommThread::Is_claimed(Name)) continue;
        HANDLE Handle = CreateFileW(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (Handle == INVALID_HANDLE_VALUE) continue;
        CloseHandle(Handle);
        List->append(QString::fromStdString(Name));
    }
}
