// The port probe: which serial devices exist and can be opened now.
#include "serial/ComPort.h"

#include "platform/posix/Tty.h"

#include <string>

void ListComPorts(QStringList* List) {
    ListComPorts(List, "/sys/class/tty", "/dev");
}

void ListComPorts(QStringList* List, const std::string& SysClassTty, const std::string& DevRoot) {
    if (List == nullptr) return;
    for (const std::string& Path : platform::posix::list_tty_ports(SysClassTty, DevRoot))
        List->append(QString::fromStdString(Path));
}
