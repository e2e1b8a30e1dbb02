#include "serial/Port_watch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string Canonical(const std::string& Name) {
    char* Resolved = realpath(Name.c_str(), nullptr);
    if (Resolved == nullptr) return {};
    std::string Out = Resolved;
    free(Resolved);
    return Out;
}

std::string Dir_of(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    if (Slash == std::string::npos) return ".";
    if (Slash == 0) return "/";
    return Path.substr(0, Slash);
}

std::string Base_of(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The folder itself when it exists, else its nearest existing ancestor: a
// watch there sees the missing folder being made (udev makes
// /dev/serial/by-id with the first adapter and removes it with the last).
std::string Nearest_existing(std::string Dir) {
    for (;;) {
        struct stat St {};
        if (stat(Dir.c_str(), &St) == 0 && S_ISDIR(St.st_mode)) return Dir;
        if (Dir == "/" || Dir == ".") return Dir;
        Dir = Dir_of(Dir);
    }
}

// One line of a sysfs attribute, without its line end; empty when absent.
std::string Attribute(const std::string& Dir, const char* Name) {
    std::ifstream In(Dir + "/" + Name);
    std::string Line;
    std::getline(In, Line);
    return Line;
}

std::vector<std::string> Entries(const std::string& Dir) {
    std::vector<std::string> Names;
    if (DIR* D = opendir(Dir.c_str())) {
        while (const dirent* Entry = readdir(D)) {
            const std::string Name = Entry->d_name;
            if (Name != "." && Name != "..") Names.push_back(Name);
        }
        closedir(D);
    }
    // The same pick whatever order the folder lists its entries in.
    std::sort(Names.begin(), Names.end());
    return Names;
}

// A tty's identity: up from its device through the usb-serial port (its
// port_number) and the interface (bInterfaceNumber) to the USB device.
TPort_watch::TIdentity Identity_of_entry(const std::string& Entry) {
    TPort_watch::TIdentity Id;
    std::string Dir = Canonical(Entry + "/device");
    while (!Dir.empty() && Dir != "/") {
        if (Id.Port.empty()) Id.Port = Attribute(Dir, "port_number");
        if (Id.Interface.empty()) Id.Interface = Attribute(Dir, "bInterfaceNumber");
        if (const std::string Vendor = Attribute(Dir, "idVendor"); !Vendor.empty()) {
            Id.Vendor = Vendor;
            Id.Product = Attribute(Dir, "idProduct");
            Id.Serial = Attribute(Dir, "serial");
            return Id;
        }
        Dir = Dir_of(Dir);
    }
    return {};
}

// The node's name under /dev as the kernel gives it (sysfs writes a "/" of
// the entry's name as "!").
std::string Node_name(const std::string& Entry, std::string Name) {
    std::ifstream In(Entry + "/uevent");
    for (std::string Line; std::getline(In, Line);)
        if (Line.rfind("DEVNAME=", 0) == 0) return Line.substr(8);
    std::replace(Name.begin(), Name.end(), '!', '/');
    return Name;
}

constexpr uint32_t Watch_mask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

TPort_watch::TPort_watch(QObject* Owner, std::string By_id, std::string Sys_class_tty,
                         std::string Dev)
    : QObject(Owner), By_id_(std::move(By_id)), Sys_class_tty_(std::move(Sys_class_tty)),
      Dev_(std::move(Dev)) {}

void TPort_watch::Set_roots(std::string By_id, std::string Sys_class_tty, std::string Dev) {
    By_id_ = std::move(By_id);
    Sys_class_tty_ = std::move(Sys_class_tty);
    Dev_ = std::move(Dev);
}

TPort_watch::TIdentity TPort_watch::Identity_of(const std::string& Device) const {
    struct stat St {};
    if (Device.empty() || stat(Device.c_str(), &St) != 0 || !S_ISCHR(St.st_mode)) return {};
    const std::string Dev =
        std::to_string(major(St.st_rdev)) + ":" + std::to_string(minor(St.st_rdev));
    for (const std::string& Name : Entries(Sys_class_tty_)) {
        const std::string Entry = Sys_class_tty_ + "/" + Name;
        if (Attribute(Entry, "dev") == Dev) return Identity_of_entry(Entry);
    }
    return {};
}

std::vector<std::string> TPort_watch::Nodes_with(const TIdentity& Of) const {
    std::vector<std::string> Nodes;
    if (!Of.Valid()) return Nodes;
    for (const std::string& Name : Entries(Sys_class_tty_)) {
        const std::string Entry = Sys_class_tty_ + "/" + Name;
        struct stat St {};
        // Virtual terminals, ptys and the console have no device behind them.
        if (lstat((Entry + "/device").c_str(), &St) != 0) continue;
        if (Identity_of_entry(Entry) != Of) continue;
        Nodes.push_back(Dev_ + "/" + Node_name(Entry, Name));
    }
    return Nodes;
}

QString TPort_watch::Why_not_followed() const {
    switch (Follow_) {
    case Followed:
        return {};
    case No_stable_name:
        return QStringLiteral("it has no stable name (no link to it, no USB serial identity)");
    case Shared_name:
        return QStringLiteral(
            "another adapter of the same kind is connected and no serial number tells them apart");
    }
    return {};
}

TPort_watch::~TPort_watch() {
    Stop();
}

bool TPort_watch::Resolve(const std::string& Name, std::string* Device, Node* Found) {
    const std::string Path = Canonical(Name);
    struct stat St {};
    if (Path.empty() || stat(Path.c_str(), &St) != 0 || !S_ISCHR(St.st_mode)) return false;
    *Device = Path;
    *Found = {true, St.st_dev, St.st_ino, St.st_rdev,
              int64_t(St.st_ctim.tv_sec) * 1000000000 + St.st_ctim.tv_nsec};
    return true;
}

void TPort_watch::Remember(const std::string& Chosen) {
    Stop();
    Chosen_ = Chosen;
    Current_ = Chosen;
    Link_.clear();
    Operator_link_ = false;
    In_use_ = {};
    Device_.clear();
    const std::string Device = Canonical(Chosen);
    Identity_ = Identity_of(Device);
    struct stat St {};
    if (lstat(Chosen.c_str(), &St) == 0 && S_ISLNK(St.st_mode)) {
        Link_ = Chosen; // chosen by its stable name already
        Operator_link_ = Canonical(Dir_of(Chosen)) != Canonical(By_id_);
    } else if (!Device.empty()) {
        for (const std::string& Name : Entries(By_id_)) {
            const std::string Entry_path = By_id_ + "/" + Name;
            if (Canonical(Entry_path) == Device) {
                Link_ = Entry_path;
                break;
            }
        }
    }
    if (Identity_.Valid()) Current_ = Device;
    // Two adapters of one kind without serial numbers share a by-id name and
    // an identity: either could come back under it. A link the operator made
    // is the operator's word for which one.
    if (Identity_.Valid() && !Operator_link_ && Nodes_with(Identity_).size() > 1)
        Follow_ = Shared_name;
    else if (Link_.empty() && !Identity_.Valid())
        Follow_ = No_stable_name;
    else
        Follow_ = Followed;
    Opened();
}

void TPort_watch::Opened() {
    std::string Device;
    Node Found;
    if (Resolve(Target(), &Device, &Found)) {
        Device_ = Device;
        In_use_ = Found;
    }
}

void TPort_watch::Start() {
    if (Watching_ || Chosen_.empty() || Follow_ != Followed) return;
    Watching_ = true;
    Seen_gone_ = false;
    Same_seen_ = false;
    Inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without inotify (its limits reached) the fallback check still finds it.
    if (Inotify_ >= 0) {
        Notifier_ = new QSocketNotifier(Inotify_, QSocketNotifier::Read, this);
        connect(Notifier_, &QSocketNotifier::activated, this, [this] {
            if (Read_events()) {
                ++Notified_checks_;
                Check();
            }
        });
    }
    Fallback_ = new QTimer(this);
    Fallback_->setInterval(Fallback_ms_);
    connect(Fallback_, &QTimer::timeout, this, [this] {
        Arm();
        ++Fallback_checks_;
        Check();
    });
    Fallback_->start();
    Arm();
    // The first look comes from the event loop, not from inside the caller
    // (the port's error hand-over).
    QTimer::singleShot(0, this, [this] {
        if (!Watching_) return;
        ++Notified_checks_;
        Check();
    });
}

void TPort_watch::Stop() {
    if (!Watching_) return;
    Watching_ = false;
    delete Notifier_;
    Notifier_ = nullptr;
    delete Fallback_;
    Fallback_ = nullptr;
    if (Inotify_ >= 0) close(Inotify_); // drops every watch with it
    Inotify_ = -1;
    Armed_.clear();
}

void TPort_watch::Arm() {
    if (Inotify_ < 0) return;
    std::vector<std::string> Wanted = {Dir_of(Chosen_)};
    if (!Link_.empty()) Wanted.push_back(Dir_of(Link_));
    if (!Device_.empty()) Wanted.push_back(Dir_of(Device_));
    std::vector<std::string> Armed;
    for (const std::string& Dir : Wanted) {
        const std::string Watched = Nearest_existing(Dir);
        // Adding a watch on a folder already watched only returns its id.
        if (inotify_add_watch(Inotify_, Watched.c_str(), Watch_mask) >= 0) Armed.push_back(Watched);
    }
    Armed_ = std::move(Armed);
}

bool TPort_watch::Of_interest(const std::string& Name) const {
    if (Name.empty()) return false;
    // Found by its identity, the device may come back under any node name.
    if (Link_.empty()) return true;
    for (const std::string* Path : {&Chosen_, &Link_, &Device_})
        if (!Path->empty() && Base_of(*Path) == Name) return true;
    // A folder on the way to one of them (by-id made by udev, say).
    for (const std::string* Path : {&Chosen_, &Link_, &Device_}) {
        const std::string Needle = "/" + Name + "/";
        if (!Path->empty() && Path->find(Needle) != std::string::npos) return true;
    }
    return false;
}

bool TPort_watch::Read_events() {
    bool Interesting = false;
    bool Rearm = false;
    alignas(inotify_event) char Buffer[4096];
    for (;;) {
        const ssize_t N = read(Inotify_, Buffer, sizeof Buffer);
        if (N <= 0) break; // EAGAIN: all read
        for (ssize_t At = 0; At < N;) {
            const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + At);
            At += ssize_t(sizeof(inotify_event) + Event->len);
            if (Event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) {
                Rearm = true;
                Interesting = true;
                continue;
            }
            const std::string Name = Event->len != 0 ? std::string(Event->name) : std::string();
            if (Of_interest(Name)) {
                Interesting = true;
                if (Event->mask & IN_ISDIR) Rearm = true;
            }
        }
    }
    if (Rearm) Arm();
    return Interesting;
}

void TPort_watch::Check() {
    if (!Watching_) return;
    std::string Device;
    Node Found;
    auto Gone = [this] {
        Seen_gone_ = true;
        Same_seen_ = false;
    };
    if (Identity_.Valid() && !Operator_link_) {
        // Compared before anyone opens it: whatever the link or a node name
        // leads to now must be that adapter, and the only one like it.
        const std::vector<std::string> Nodes = Nodes_with(Identity_);
        if (Nodes.size() > 1) {
            Stop();
            Follow_ = Shared_name;
            emit Lost_track();
            return;
        }
        if (Nodes.empty()) return Gone();
        if (Link_.empty()) Current_ = Nodes.front();
        std::string Node_device;
        Node Node_found;
        if (!Resolve(Nodes.front(), &Node_device, &Node_found)) return Gone();
        if (!Resolve(Target(), &Device, &Found) || !(Found == Node_found)) return Gone();
    } else if (Identity_.Valid()) {
        if (!Resolve(Target(), &Device, &Found) || !(Identity_of(Device) == Identity_))
            return Gone();
    } else if (!Resolve(Target(), &Device, &Found)) {
        return Gone();
    }
    if (!Seen_gone_ && In_use_.Valid && Found == In_use_) {
        const auto Now = std::chrono::steady_clock::now();
        if (!Same_seen_) {
            Same_seen_ = true;
            Same_since_ = Now;
        }
        if (Now - Same_since_ < std::chrono::milliseconds(Same_node_grace_ms)) return;
    }
    if (Device != Device_) {
        // Watch the folder of the node it names now as well.
        Device_ = Device;
        Arm();
    }
    emit Returned(QString::fromLocal8Bit(Device.c_str()));
}
