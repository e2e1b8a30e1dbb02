// The port watch on Windows: the platform's follow decision (a device by its
// USB identity, never by its COM number alone), looked at when Windows says a
// device arrived or left (WM_DEVICECHANGE, which every top-level window of the
// program receives) and once a second as the fallback.
#include "serial/Port_watch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>

#include <windows.h>

#include <dbt.h>

namespace {

// Calls Changed for each device arrival or removal Windows reports.
class Device_changes : public QAbstractNativeEventFilter {
public:
    explicit Device_changes(std::function<void()> Changed) : Changed_(std::move(Changed)) {}
    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override {
        if (Type != "windows_generic_MSG") return false;
        const MSG* Msg = static_cast<const MSG*>(Message);
        if (Msg->message == WM_DEVICECHANGE &&
            (Msg->wParam == DBT_DEVICEARRIVAL || Msg->wParam == DBT_DEVICEREMOVECOMPLETE ||
             Msg->wParam == DBT_DEVNODES_CHANGED))
            Changed_();
        return false; // Qt and the rest of the program see it too
    }

private:
    std::function<void()> Changed_;
};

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
    auto* Filter = new Device_changes([this] {
        // Several messages come for one plug: one look after them.
        if (Watching_ && !Look_queued_) {
            Look_queued_ = true;
            QTimer::singleShot(0, this, [this] {
                Look_queued_ = false;
                if (!Watching_) return;
                ++Notified_checks_;
                Check();
            });
        }
    });
    Filter_ = Filter;
    QCoreApplication::instance()->installNativeEventFilter(Filter);
    Fallback_ = new QTimer(this);
    Fallback_->setInterval(Fallback_ms_);
    connect(Fallback_, &QTimer::timeout, this, [this] {
        ++Fallback_checks_;
        Check();
    });
    Fallback_->start();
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
    if (Filter_ != nullptr) {
        if (QCoreApplication* App = QCoreApplication::instance())
            App->removeNativeEventFilter(static_cast<Device_changes*>(Filter_));
        delete static_cast<Device_changes*>(Filter_);
        Filter_ = nullptr;
    }
    delete Fallback_;
    Fallback_ = nullptr;
}

void TPort_watch::Arm() {}

bool TPort_watch::Read_events() {
    return false;
}

void TPort_watch::Check() {
    if (!Watching_) return;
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
        emit Refused(QString::fromStdString(Follow_.device()), QString::fromStdString(Refused_));
        return;
    case platform::Port_follow::Back:
        Refused_.clear();
        emit Returned(QString::fromStdString(Follow_.device()));
        return;
    }
}
