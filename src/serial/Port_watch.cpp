/*
 * Records which device node a chosen port name led to, then waits after a loss until that name
 * leads to a character device again. Remember and Opened store the node while the device is
 * present. Start arms inotify watches and a fallback timer, and each wake-up of interest, timer
 * tick or first queued look ends in Check, which resolves the target and emits Returned. Stop
 * releases the descriptor, notifier and timer; until it is called, later checks can emit again.
 */
#include "serial/Port_watch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows every symbolic link; a missing file or dangling link gives an empty string, which
// callers treat as "not there". realpath allocates the result, so it is freed here.
std::string Canonical(const std::string& Name) {
    char* Resolved = realpath(Name.c_str(), nullptr);
    if (Resolved == nullptr) return {};
    std::string Out = Resolved;
    free(Resolved);
    return Out;
}

// "/dev/ttyUSB0" gives "/dev", "/dev" gives "/", and a bare "ttyUSB0" gives ".".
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
        // Dir_of maps "/" and "." to themselves, so without this exit the climb would never end if
        // neither could be examined.
        if (Dir == "/" || Dir == ".") return Dir;
        Dir = Dir_of(Dir);
    }
}

// IN_ATTRIB is included because a new node's permissions may be set after it is created. The SELF
// events tell that a watched folder has itself gone, and IN_ONLYDIR refuses anything that is not a
// folder.
constexpr uint32_t Watch_mask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

TPort_watch::TPort_watch(QObject* Owner, std::string By_id)
    : QObject(Owner), By_id_(std::move(By_id)) {}

TPort_watch::~TPort_watch() {
    Stop();
}

// Both outputs are written only on success. The change time goes into the node in nanoseconds: 2 s
// and 5 ns become 2000000005.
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
    Link_.clear();
    In_use_ = {};
    Device_.clear();
    struct stat St {};
    // lstat looks at the name itself; stat would follow the link and never report one.
    if (lstat(Chosen.c_str(), &St) == 0 && S_ISLNK(St.st_mode)) {
        Link_ = Chosen; // chosen by its stable name already
    } else if (const std::string Device = Canonical(Chosen); !Device.empty()) {
        if (DIR* Dir = opendir(By_id_.c_str())) {
            std::vector<std::string> Names;
            while (const dirent* Entry = readdir(Dir)) {
                const std::string Name = Entry->d_name;
                if (Name != "." && Name != "..") Names.push_back(Name);
            }
            closedir(Dir);
            // The same pick whatever order the folder lists its entries in.
            std::sort(Names.begin(), Names.end());
            for (const std::string& Name : Names) {
                const std::string Entry_path = By_id_ + "/" + Name;
                // Entries are compared by where they lead: a link to ../../ttyUSB0 in
                // /dev/serial/by-id resolves to /dev/ttyUSB0. With no match Link_ stays empty.
                if (Canonical(Entry_path) == Device) {
                    Link_ = Entry_path;
                    break;
                }
            }
        }
    }
    Opened();
}

void TPort_watch::Opened() {
    std::string Device;
    Node Found;
    // When the target does not resolve, the earlier record is left as it was.
    if (Resolve(Target(), &Device, &Found)) {
        Device_ = Device;
        In_use_ = Found;
    }
}

void TPort_watch::Start() {
    if (Watching_ || Chosen_.empty()) return;
    Watching_ = true;
    Seen_gone_ = false;
    Same_seen_ = false;
    // Non-blocking, because Read_events reads until nothing is left and would otherwise hang the
    // event loop.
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
        // Arming again on each tick moves the watch closer once a missing folder has appeared,
        // even if no event told of it.
        Arm();
        ++Fallback_checks_;
        Check();
    });
    Fallback_->start();
    Arm();
    // The first look comes from the event loop, not from inside the caller
    // (the port's error hand-over).
    QTimer::singleShot(0, this, [this] {
        // Stop may have run between Start and this queued look.
        if (!Watching_) return;
        ++Notified_checks_;
        Check();
    });
}

void TPort_watch::Stop() {
    if (!Watching_) return;
    Watching_ = false;
    // The notifier goes before the descriptor it listens on is closed.
    delete Notifier_;
    Notifier_ = nullptr;
    delete Fallback_;
    Fallback_ = nullptr;
    if (Inotify_ >= 0) close(Inotify_); // drops every watch with it
    Inotify_ = -1;
    Armed_.clear();
}

// Only adds watches: one set earlier on an ancestor stays until Stop closes the descriptor. Armed_
// may name a folder twice, as when the chosen name and the device are both in /dev.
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
    for (const std::string* Path : {&Chosen_, &Link_, &Device_})
        if (!Path->empty() && Base_of(*Path) == Name) return true;
    // A folder on the way to one of them (by-id made by udev, say).
    for (const std::string* Path : {&Chosen_, &Link_, &Device_}) {
        // With /dev/serial/by-id/x, "serial" and "by-id" match here but "x" does not, since no
        // slash follows it.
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
            // A record is the header plus len bytes of padded name. Stepping on before the tests
            // keeps the continue below from reading the same record for ever.
            At += ssize_t(sizeof(inotify_event) + Event->len);
            // These concern the watch or the queue rather than a named entry. After an overflow
            // events have been lost, so a look is needed whatever they were.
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
    // Done once after the queue is drained, however many events asked for it.
    if (Rearm) Arm();
    return Interesting;
}

void TPort_watch::Check() {
    if (!Watching_) return;
    std::string Device;
    Node Found;
    if (!Resolve(Target(), &Device, &Found)) {
        Seen_gone_ = true;
        Same_seen_ = false;
        return;
    }
    // The name may still lead to the node that was in use. Unless a check has seen it gone, that
    // node must stay for the grace period before it counts as returned; a different node passes at
    // once.
    if (!Seen_gone_ && In_use_.Valid && Found == In_use_) {
        const auto Now = std::chrono::steady_clock::now();
        if (!Same_seen_) {
            Same_seen_ = true;
            Same_since_ = Now;
        }
        if (Now - Same_since_ < std::chrono::milliseconds(Same_node_grace_ms)) return;
    }
    // A link can lead to another node after replugging, say ttyUSB1 instead of ttyUSB0. In_use_ is
    // left alone here; Opened updates it.
    if (Device != Device_) {
        // Watch the folder of the node it names now as well.
        Device_ = Device;
        Arm();
    }
    emit Returned(QString::fromLocal8Bit(Device.c_str()));
}
