#pragma once
// TPort_watch: finds a serial device again after it has vanished (a USB
// adapter pulled or reset). At each connect it remembers the device as the
// operator chose it, the stable link that names it (a link under
// /dev/serial/by-id follows an adapter that comes back under another ttyUSB
// or ttyACM number) and its USB identity from sysfs. It follows only what is
// shown to be that device: a link the operator chose, the by-id link, or the
// sysfs identity, compared before saying it is back. A node name alone (a
// pseudo-terminal's number, ttyUSB0 with no link) is never followed: the next
// device to take it may be any other program's. While watching it waits for
// the kernel's notification
// (inotify on the folders that hold the link, the chosen name and the
// device) with one cheap check a second as a fallback, and says when that
// device is there again. It opens nothing itself and needs no display.
// Idle (not watching) it holds no descriptor and no timer: no wake-ups.
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;
class QTimer;

class TPort_watch : public QObject {
    Q_OBJECT
public:
    // Where udev keeps the names that follow one adapter across re-plugging.
    static constexpr const char* By_id_dir = "/dev/serial/by-id";
    // The fallback check while watching, for what no notification reports: a
    // busy device freed by its holder, permissions that changed elsewhere.
    static constexpr int Fallback_ms = 1000;
    // A device still found as the very node that vanished is taken as back
    // only after this long: the kernel removes a vanished node a moment after
    // the hang-up, and a node that stays was only hung up, not removed.
    static constexpr int Same_node_grace_ms = 2000;

    // Where the kernel lists the tty devices, and where their nodes are.
    static constexpr const char* Sys_class_tty_dir = "/sys/class/tty";
    static constexpr const char* Dev_dir = "/dev";

    // Whether a remembered device can be followed, and if not, why.
    enum TFollow { Followed, No_stable_name, Shared_name };

    // What tells one USB serial port from another, read from sysfs: the
    // device's vendor, product and serial number, the interface and the port
    // of that interface. Empty for a device that is not on USB (a pty, an
    // on-board UART).
    struct TIdentity {
        std::string Vendor, Product, Serial, Interface, Port;
        bool Valid() const { return !Vendor.empty(); }
        bool operator==(const TIdentity&) const = default;
    };

    explicit TPort_watch(QObject* Owner = nullptr, std::string By_id = By_id_dir,
                         std::string Sys_class_tty = Sys_class_tty_dir, std::string Dev = Dev_dir);
    // For tests: other roots in place of the by-id folder, sysfs and /dev.
    void Set_roots(std::string By_id, std::string Sys_class_tty, std::string Dev);
    ~TPort_watch() override;

    // At a connect, with the port open: the name as chosen, its stable link
    // (the chosen name itself when it is a symbolic link, else an entry of
    // the by-id folder that resolves to the same device, if any) and the
    // device it names now.
    void Remember(const std::string& Chosen);
    // After a reconnect through Target(): the device it names now is in use.
    void Opened();

    const std::string& Chosen() const { return Chosen_; }
    const std::string& Link() const { return Link_; }
    const TIdentity& Identity() const { return Identity_; }
    // What to open: the link when there is one, so that the device is found
    // under a new node name and never another device under the old one; else
    // the node that the identity found last.
    const std::string& Target() const { return Link_.empty() ? Current_ : Link_; }
    TFollow Follow() const { return Follow_; }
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

signals:
    // Target() names a device again, and not the node that vanished (or that
    // node has stayed for Same_node_grace_ms). Emitted at every check that
    // finds it so, until Stop: the owner tries to open it and stops the watch
    // once that works, so a busy device is tried again at the next check.
    void Returned(const QString& Device);
    // While watching, another adapter turned up that cannot be told from the
    // chosen one (no serial number): the watch has stopped, Follow() says so.
    void Lost_track();

private:
    struct Node {
        bool Valid = false;
        dev_t Fs = 0;
        ino_t Inode = 0;
        dev_t Rdev = 0;
        int64_t Ctime_ns = 0;
        bool operator==(const Node&) const = default;
    };
    static bool Resolve(const std::string& Name, std::string* Device, Node* Found);
    // The identity of the tty whose node is Device (its canonical path).
    TIdentity Identity_of(const std::string& Device) const;
    // The nodes of every tty with the identity Of.
    std::vector<std::string> Nodes_with(const TIdentity& Of) const;

    void Arm();
    bool Read_events(); // true when something of interest changed
    void Check();
    bool Of_interest(const std::string& Name) const;

    std::string By_id_;
    std::string Sys_class_tty_;
    std::string Dev_;
    std::string Chosen_;
    std::string Link_;
    bool Operator_link_ = false; // Link_ is the operator's own, not udev's by-id
    TIdentity Identity_;
    std::string Current_; // the node to open when there is no link
    TFollow Follow_ = No_stable_name;
    std::string Device_; // the node the target named when last in use
    Node In_use_;        // and its identity

    bool Watching_ = false;
    bool Seen_gone_ = false;
    bool Same_seen_ = false;
    std::chrono::steady_clock::time_point Same_since_;
    int Inotify_ = -1;
    QSocketNotifier* Notifier_ = nullptr;
    QTimer* Fallback_ = nullptr;
    std::vector<std::string> Armed_; // the folders watched, for the wanted ones
    int Fallback_ms_ = Fallback_ms;
    uint64_t Notified_checks_ = 0;
    uint64_t Fallback_checks_ = 0;
};
