// The port probe: which serial devices exist and can be opened now.
#include "serial/ComPort.h"
#include "serial/CommThread.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Natural order: runs of digits compare by value, so ttyS2 < ttyS10 < ttyUSB0.
bool naturalLess(const std::string& A, const std::string& B) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < A.size() && j < B.size()) {
        if (digit(A[i]) && digit(B[j])) {
            size_t ei = i, ej = j;
            while (ei < A.size() && digit(A[ei]))
                ++ei;
            while (ej < B.size() && digit(B[ej]))
                ++ej;
            size_t si = i, sj = j; // skip leading zeros
            while (si + 1 < ei && A[si] == '0')
                ++si;
            while (sj + 1 < ej && B[sj] == '0')
                ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            const int c = A.compare(si, ei - si, B, sj, ej - sj);
            if (c != 0) return c < 0;
            i = ei;
            j = ej;
        } else {
            if (A[i] != B[j])
                return static_cast<unsigned char>(A[i]) < static_cast<unsigned char>(B[j]);
            ++i;
            ++j;
        }
    }
    return A.size() - i < B.size() - j;
}

// The 8250 driver registers ports that are not there, with type 0 (unknown
// UART); the attribute is readable without opening the port.
bool phantom(const std::string& Entry) {
    std::ifstream in(Entry + "/type");
    long type = -1;
    return in >> type && type == 0;
}

} // namespace

void ListComPorts(QStringList* List) {
    ListComPorts(List, "/sys/class/tty", "/dev");
}

void ListComPorts(QStringList* List, const std::string& SysClassTty, const std::string& DevRoot) {
    if (List == nullptr) return;
    std::vector<std::string> names;
    if (DIR* dir = opendir(SysClassTty.c_str())) {
        while (const dirent* item = readdir(dir)) {
            const std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            const std::string entry = SysClassTty + "/" + name;
            struct stat info {};
            // Virtual terminals, pty and the console have no device behind them.
            if (lstat((entry + "/device").c_str(), &info) != 0) continue;
            if (phantom(entry)) continue;
            names.push_back(name);
        }
        closedir(dir);
    }
    std::stable_sort(names.begin(), names.end(), naturalLess);
    for (std::string name : names) {
        // sysfs writes a "/" of a device name as "!".
        std::replace(name.begin(), name.end(), '!', '/');
        const std::string path = DevRoot + "/" + name;
        bool exclusive = false;
        int error = 0;
        const int fd = TCommThread::OpenExclusive(path, &exclusive, &error);
        if (fd < 0) continue; // absent, refused, or in use (also by this program)
        TCommThread::CloseExclusive(fd, exclusive);
        List->append(QString::fromStdString(path));
    }
}
