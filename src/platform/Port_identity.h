#pragma once
// What a serial device name stands for, and whether a device that vanished is
// back: the one reading of a port's identity for the window's reconnect and
// the command-line program alike.
//
// A device name is taken for what it is shown to be, never for its number: a
// node name alone (ttyUSB0, a pseudo-terminal's /dev/pts/N) is taken by
// whatever device comes next, any other program's terminal among them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct Com_device;

// Where the system keeps what tells one port from another; tests put folders of
// their own here.
struct Port_roots {
    std::string by_id = "/dev/serial/by-id";     // udev's links, one per adapter
    std::string by_path = "/dev/serial/by-path"; // udev's links, one per socket
    std::string sys_class_tty = "/sys/class/tty";
    std::string dev = "/dev";
    // Windows: the COM ports the registry lists and what the device manager
    // tells of each; empty, the system's own. Tests give lists of their own.
    std::function<std::vector<std::string>()> com_names;
    std::function<std::vector<Com_device>()> com_devices;
};

// A USB serial port as the system tells it (sysfs; on Windows the device
// manager): the device's vendor and product ids (four hex digits, lower
// case), its serial number, the interface and the port of that interface.
// Empty for a device that is not on USB (a pty, an on-board UART).
struct Usb_identity {
    std::string vendor, product, serial, interface_number, port_number;
    bool valid() const { return !vendor.empty(); }
    bool operator==(const Usb_identity&) const = default;
};

struct Port_identity {
    std::string name;     // as asked
    std::string node;     // the device it names now, canonical; empty when none (or not known)
    bool is_link = false; // the name itself is a symbolic link
    std::vector<std::string> links; // udev's links that name the node: by-id first, then by-path
    Usb_identity usb;
    // What the device calls itself, for people, never for telling devices
    // apart: the USB device's manufacturer and product strings (on Windows
    // the driver's maker and the product string the device reports), and on
    // Windows the device manager's name ("USB Serial Port (COM5)").
    std::string manufacturer, product_name, friendly_name;
    bool pty = false; // a pseudo-terminal: any program may hold the next one of that number
    // Something that tells this device from the next one to take its node.
    bool has_identity() const { return usb.valid(); }
    // udev's stable link of the adapter (by-id), else of its socket (by-path);
    // empty when there is none.
    std::string stable_name() const { return links.empty() ? std::string() : links.front(); }
};

Port_identity identify_port(const std::string& name, const Port_roots& roots = {});

// One COM port as Windows' device manager (SetupAPI) tells of it: its name,
// the names it shows, and the instance ids of its device and of each parent
// up to the root ("FTDIBUS\VID_0403+PID_6001+A10K3ZA\0000", then
// "USB\VID_0403&PID_6001\A10K3Z", ...), nearest first.
struct Com_device {
    std::string port; // "COM5"
    std::string friendly_name;
    std::string manufacturer;
    std::string product_name;
    std::vector<std::string> instance_ids;
};

// The USB identity Windows' instance ids carry: the vendor and product of the
// first USB device on the way up, its serial number where the id names one
// (Windows makes up an id with '&' in it for a device without one), and the
// interface of a composite device's function (MI_xx). Empty when no USB
// device is on the way. Plain text work, the same on every platform.
Usb_identity usb_identity_of_instances(const std::vector<std::string>& instance_ids);

// Whether another program holds a port, as a look that opens it and lets go
// at once finds it.
enum class Port_use {
    Free,      // it opened
    In_use,    // held by another program (or by this one)
    No_access, // the system refuses this user
    Unknown,   // not looked at, or another failure
};

struct Port_description {
    Port_identity identity; // name: the port as `ports` lists it
    Port_use use = Port_use::Unknown;
    std::string use_detail; // the system's words for Unknown after a look
};

// Every serial port the system has now, in use or not (not the phantom
// on-board ones nor virtual terminals), in the order the port list has them,
// each with what tells it apart. look_at_use opens each port for a moment to
// see whether another program holds it (the kernel raises DTR and RTS on a
// real port's open); without it every use is Unknown and nothing is opened.
std::vector<Port_description> describe_ports(bool look_at_use, const Port_roots& roots = {});

// The ports of every adapter whose USB serial number is serial (compared
// without regard to case, as Windows writes ids in capitals), found without
// opening anything. More than one: two adapters with the same number, or one
// with several ports.
std::vector<Port_description> ports_with_serial(const std::string& serial,
                                                const Port_roots& roots = {});

// What tells a port apart, in one line for people: the device manager's name
// (Windows), the USB device's names (or its ids) and serial number; "a
// pseudo-terminal" for one; empty when the system tells nothing of it.
std::string port_summary(const Port_identity& id);

// The prefix of a port named by its adapter's USB serial number ("usb:A10K3Z").
inline constexpr const char* usb_serial_prefix = "usb:";

// The nodes of every tty with that identity (none for an empty one).
std::vector<std::string> nodes_with(const Usb_identity& identity, const Port_roots& roots = {});

// Finds a device again after it has vanished, with no waiting of its own: the
// owner says when to look (a timer, a kernel notification). It opens nothing.
//
// What is followed: a USB device by its identity, compared before anything is
// opened; a link udev keeps (by-id, by-path). A link of the operator's own to
// a device without identity (a pty, an on-board UART) is followed only when
// the link was made anew after the loss (created since: another link, not the
// one left behind) by the operator's own user or root, and the node it names
// appeared after the loss: a link left behind by a program that died names
// whatever takes its number next.
class Port_follow {
public:
    // Whether a remembered device can be followed at all, and if not, why.
    enum Follow { Followed, No_stable_name, Shared_name };
    // What a look found.
    enum Look {
        Not_there,  // nothing of it yet (or only the node that vanished, in its grace)
        Back,       // device() is that device again
        Refused,    // the name leads somewhere that is not shown to be it: refusal() says why
        Lost_track, // another adapter that cannot be told from it came: no more following
    };
    // A device still found as the very node that vanished is taken as back
    // only after this long: the kernel removes a vanished node a moment after
    // the hang-up, and a node that stays was only hung up, not removed.
    static constexpr std::chrono::milliseconds Same_node_grace{2000};

    explicit Port_follow(Port_roots roots = {});
    void set_roots(Port_roots roots);
    const Port_roots& roots() const { return roots_; }

    // At a connect, with the port open: the name as chosen, its stable link
    // (the chosen name itself when it is a symbolic link, else udev's link to
    // the same node, if any) and the node it names now.
    void remember(const std::string& chosen);
    // After a reconnect through target(): the node it names now is in use.
    void opened();
    // The device vanished now; what appears from here on may be it. A second
    // call before opened() or remember() keeps the first loss.
    void lost();
    // Looks once. Lost_track also sets follow() to Shared_name.
    Look look(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

    const std::string& chosen() const { return chosen_; }
    const std::string& link() const { return link_; }
    const Usb_identity& identity() const { return identity_; }
    // What to open: the link when there is one, so that the device is found
    // under a new node name and never another device under the old one; else
    // the node that the identity found last.
    const std::string& target() const { return link_.empty() ? current_ : link_; }
    Follow follow() const { return follow_; }
    // Why follow() is not Followed, in words for a status line.
    std::string why_not_followed() const;
    // The node the last look found (Back, Refused).
    const std::string& device() const { return found_; }
    // Why the last look refused what the name leads to, in words.
    const std::string& refusal() const { return refusal_; }
    // The folders where what this waits for appears: of the chosen name, of the
    // link and of the node last in use.
    std::vector<std::string> folders() const;
    // Whether a name appearing in one of those folders may concern this device.
    bool concerns(const std::string& entry) const;

private:
    struct Node {
        bool valid = false;
        uint64_t fs = 0, inode = 0, rdev = 0;
        int64_t ctime_ns = 0;
        bool operator==(const Node&) const = default;
    };
    static bool resolve(const std::string& name, std::string* device, Node* found);
    bool fresh_link(const Node& target, std::string* why) const;

    Port_roots roots_;
    std::string chosen_;
    std::string link_;
    bool operator_link_ = false; // link_ is the operator's own, not udev's
    Usb_identity identity_;
    std::string current_; // the node to open when there is no link
    Follow follow_ = No_stable_name;
    std::string device_; // the node the target named when last in use, or found back
    Node in_use_;        // and its identity
    std::string found_;  // the node the last look found
    bool lost_ = false;
    int64_t lost_at_ns_ = 0; // the system clock, as file times are stamped
    bool seen_gone_ = false;
    bool same_seen_ = false;
    std::chrono::steady_clock::time_point same_since_;
    std::string refusal_;
};

} // namespace platform
