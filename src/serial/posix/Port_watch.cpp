#include "serial/Port_watch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Dir_of(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    if (Slash == std::string::npos) return ".";
    if (Slash == 0) return "/";
    return Path.substr(0, Slash);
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

constexpr uint32_t Watch_mask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

TPort_watch::TPort_watch(QObject* Owner, platform::Port_roots Roots)
    : QObject(Owner), Follow_(std::move(Roots)) {}

TPort_watch::~TPort_watch() {
    Stop();
}

QString TPort_watch::Why_not_followed() const {
    return QString::fromStdString(Follow_.why_not_followed());
}

void TPort_watch::Remember(const std::string& Chosen) {
    Stop();
    Follow_.remember(Chosen);
}

void TPort_watch::Opened() {
    Follow_.opened();
    Refused_.clear();
}

void TPort_watch::Start() {
    if (Watching_ || Chosen().empty() || Follow() != TFollow::Followed) return;
    Watching_ = true;
    Refused_.clear();
    Follow_.lost(); // a loss told before keeps its time
    Inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without inotify (its limits reached) the fallback check still finds it.
    if (Inotify_ >= 0) {
        Notifier_ = new QSocketNotifier(Inotify_, QSocketNotifier::Read, this);
        connect(Notifier_, &QSocketNotifier::activated, this, [this] {
            ++Notices_;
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
    std::vector<std::string> Armed;
    for (const std::string& Dir : Follow_.folders()) {
        const std::string Watched = Nearest_existing(Dir);
        // Adding a watch on a folder already watched only returns its id.
        if (inotify_add_watch(Inotify_, Watched.c_str(), Watch_mask) >= 0) Armed.push_back(Watched);
    }
    Armed_ = std::move(Armed);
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
            if (Follow_.concerns(Name)) {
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
    const std::vector<std::string> Folders = Follow_.folders();
    switch (Follow_.look()) {
    case platform::Port_follow::Not_there:
        if (!Refused_.empty()) {
            Refused_.clear();
            emit Refused({}, {});
        }
        return;
    case platform::Port_follow::Lost_track:
        Stop();
        emit Lost_track();
        return;
    case platform::Port_follow::Refused:
        if (Follow_.refusal() == Refused_) return;
        Refused_ = Follow_.refusal();
        emit Refused(QString::fromLocal8Bit(Follow_.device().c_str()),
                     QString::fromStdString(Refused_));
        return;
    case platform::Port_follow::Back:
        // Watch the folder of the node it names now as well.
        if (Follow_.folders() != Folders) Arm();
        Refused_.clear();
        emit Returned(QString::fromLocal8Bit(Follow_.device().c_str()));
        return;
    }
}
