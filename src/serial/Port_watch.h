#pragma once
// TPort_watch: finds a serial device again after it has vanished (a USB
// adapter pulled or reset). What counts as that device is the platform's
// follow decision (platform::Port_follow, shared with the command-line
// program): it remembers the device at each connect and says, at each look,
// whether the device is back. This is the Qt side of it: while watching it
// waits for the kernel's notification (inotify on the folders that hold the
// link, the chosen name and the device) with one cheap check a second as a
// fallback, and says when that device is there again. It opens nothing itself
// and needs no display. Idle (not watching) it holds no descriptor and no
// timer: no wake-ups.
#include "platform/Port_identity.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

class TPort_watch : public QObject {
    Q_OBJECT
public:
    // The fallback check while watching, for what no notification reports: a
    // busy device freed by its holder, permissions that changed elsewhere.
    static constexpr int Fallback_ms = 1000;

    using TFollow = platform::Port_follow::Follow;
    using TIdentity = platform::Usb_identity;

    explicit TPort_watch(QObject* Owner = nullptr, platform::Port_roots Roots = {});
    // For tests: other folders in place of udev's, sysfs and /dev.
    void Set_roots(platform::Port_roots Roots) { Follow_.set_roots(std::move(Roots)); }
    ~TPort_watch() override;

    // At a connect, with the port open (platform::Port_follow::remember).
    void Remember(const std::string& Chosen);
    // After a reconnect through Target(): the device it names now is in use.
    void Opened();
    // The device vanished: what appears from now on may be it. Called at the
    // loss, whether or not anyone waits yet.
    void Lost() { Follow_.lost(); }

    const std::string& Chosen() const { return Follow_.chosen(); }
    const std::string& Link() const { return Follow_.link(); }
    const TIdentity& Identity() const { return Follow_.identity(); }
    const std::string& Target() const { return Follow_.target(); }
    TFollow Follow() const { return Follow_.follow(); }
    // Why Follow() is not Followed, in words for the status line.
    QString Why_not_followed() const;

    // From a loss until the device is back (or the operator gives up). Does
    // nothing for a device that cannot be followed.
    void Start();
    void Stop();
    bool Watching() const { return Watching_; }

    // For tests: the fallback period, and how many checks each source made.
    void Set_fallback_ms(int Ms) { Fallback_ms_ = Ms; }
    uint64_t Notified_checks() const { return Notified_checks_; }
    uint64_t Fallback_checks() const { return Fallback_checks_; }
    // For tests: how often the kernel's notification woke the watch, for
    // whatever changed in a watched folder (Linux; other programs' terminals
    // come and go in /dev/pts). Those wake-ups follow the system, not a clock.
    uint64_t Notices() const { return Notices_; }

signals:
    // Target() names the device again, and not the node that vanished (or that
    // node has stayed for its grace). Emitted at every check that finds it so,
    // until Stop: the owner tries to open it and stops the watch once that
    // works, so a busy device is tried again at the next check.
    void Returned(const QString& Device);
    // Target() names a device that is not shown to be the one chosen (a link
    // left behind names whatever took its place): not followed, still
    // watching. Emitted when the reason changes; an empty Why: what was refused
    // is gone again.
    void Refused(const QString& Device, const QString& Why);
    // While watching, another adapter turned up that cannot be told from the
    // chosen one (no serial number): the watch has stopped, Follow() says so.
    void Lost_track();

private:
    void Arm();
    bool Read_events(); // true when something of interest changed
    void Check();

    platform::Port_follow Follow_;
    bool Watching_ = false;
    std::string Refused_; // the last refusal said, so that it is said once
    int Inotify_ = -1;    // Linux: the kernel's notification
    QSocketNotifier* Notifier_ = nullptr;
    void* Filter_ = nullptr;   // Windows: WM_DEVICECHANGE's filter
    bool Look_queued_ = false; // Windows: a look after a device change is due
    QTimer* Fallback_ = nullptr;
    std::vector<std::string> Armed_; // the folders watched, for the wanted ones
    int Fallback_ms_ = Fallback_ms;
    uint64_t Notified_checks_ = 0;
    uint64_t Fallback_checks_ = 0;
    uint64_t Notices_ = 0;
};
