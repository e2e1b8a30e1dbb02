#include "platform/Port_identity.h"

#include "platform/posix/Tty.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

std::string canonical(const std::string& name) {
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One line of a sysfs attribute, without its line end; empty when absent.
std::string attribute(const std::string& dir, const char* name) {
    std::ifstream in(dir + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    // The same pick whatever order the folder lists its entries in.
    std::sort(names.begin(), names.end());
    return names;
}

// What the USB device says of itself, for people.
struct Usb_names {
    std::string manufacturer, product;
};

// A tty's identity: up from its device through the usb-serial port (its
// port_number) and the interface (bInterfaceNumber) to the USB device.
Usb_identity identity_of_entry(const std::string& entry, Usb_names* names = nullptr) {
    Usb_identity id;
    std::string dir = canonical(entry + "/device");
    while (!dir.empty() && dir != "/") {
        if (id.port_number.empty()) id.port_number = attribute(dir, "port_number");
        if (id.interface_number.empty()) id.interface_number = attribute(dir, "bInterfaceNumber");
        if (const std::string vendor = attribute(dir, "idVendor"); !vendor.empty()) {
            id.vendor = vendor;
            id.product = attribute(dir, "idProduct");
            id.serial = attribute(dir, "serial");
            if (names) *names = {attribute(dir, "manufacturer"), attribute(dir, "product")};
            return id;
        }
        dir = folder_of(dir);
    }
    return {};
}

// The identity of the tty whose node is device (a canonical path).
Usb_identity identity_of(const std::string& device, const Port_roots& roots,
                         Usb_names* names = nullptr) {
    struct stat st {};
    if (device.empty() || ::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
    const std::string dev =
        std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    for (const std::string& name : entries(roots.sys_class_tty)) {
        const std::string entry = roots.sys_class_tty + "/" + name;
        if (attribute(entry, "dev") == dev) return identity_of_entry(entry, names);
    }
    return {};
}

// The node's name under /dev as the kernel gives it (sysfs writes a "/" of
// the entry's name as "!").
std::string node_name(const std::string& entry, std::string name) {
    std::ifstream in(entry + "/uevent");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("DEVNAME=", 0) == 0) return line.substr(8);
    std::replace(name.begin(), name.end(), '!', '/');
    return name;
}

bool is_pty_device(dev_t rdev) {
    // Unix98 pty slaves (136 to 143) and the old BSD ones (3).
    const unsigned m = major(rdev);
    return (m >= 136 && m <= 143) || m == 3;
}

bool in_folder(const std::string& path, const std::string& folder) {
    const std::string real = canonical(folder);
    return !real.empty() && canonical(folder_of(path)) == real;
}

int64_t ns_of(const timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

Port_identity identify_port(const std::string& name, const Port_roots& roots) {
    Port_identity id;
    id.name = name;
    struct stat st {};
    id.is_link = ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    const std::string node = canonical(name);
    if (node.empty() || ::stat(node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return id;
    id.node = node;
    id.pty = is_pty_device(st.st_rdev);
    Usb_names names;
    id.usb = identity_of(node, roots, &names);
    id.manufacturer = names.manufacturer;
    id.product_name = names.product;
    for (const std::string* folder : {&roots.by_id, &roots.by_path})
        for (const std::string& entry : entries(*folder)) {
            const std::string path = *folder + "/" + entry;
            if (canonical(path) == node) id.links.push_back(path);
        }
    return id;
}

std::vector<std::string> nodes_with(const Usb_identity& of, const Port_roots& roots) {
    std::vector<std::string> nodes;
    if (!of.valid()) return nodes;
    for (const std::string& name : entries(roots.sys_class_tty)) {
        const std::string entry = roots.sys_class_tty + "/" + name;
        struct stat st {};
        // Virtual terminals, ptys and the console have no device behind them.
        if (::lstat((entry + "/device").c_str(), &st) != 0) continue;
        if (identity_of_entry(entry) != of) continue;
        nodes.push_back(roots.dev + "/" + node_name(entry, name));
    }
    return nodes;
}

std::vector<Port_description> describe_ports(bool look_at_use, const Port_roots& roots) {
    std::vector<std::string> names;
    for (const std::string& name : entries(roots.sys_class_tty)) {
        const std::string entry = roots.sys_class_tty + "/" + name;
        struct stat st {};
        // Virtual terminals, ptys and the console have no device behind them.
        if (::lstat((entry + "/device").c_str(), &st) != 0 || posix::phantom_port(entry)) continue;
        names.push_back(name);
    }
    std::stable_sort(names.begin(), names.end(), posix::natural_less);
    std::vector<Port_description> ports;
    for (const std::string& name : names) {
        const std::string entry = roots.sys_class_tty + "/" + name;
        Port_description port;
        port.identity = identify_port(roots.dev + "/" + node_name(entry, name), roots);
        // A node the kernel has not made (yet) is no port to offer.
        if (port.identity.node.empty()) continue;
        if (look_at_use) {
            bool exclusive = false;
            int error = 0;
            const int fd = posix::open_exclusive(port.identity.name, &exclusive, &error);
            if (fd >= 0) {
                posix::close_exclusive(fd, exclusive);
                port.use = Port_use::Free;
            } else if (error == EBUSY) {
                port.use = Port_use::In_use;
            } else if (error == EACCES || error == EPERM) {
                port.use = Port_use::No_access;
            } else {
                port.use_detail = std::strerror(error);
            }
        }
        ports.push_back(std::move(port));
    }
    return ports;
}

Port_follow::Port_follow(Port_roots roots) : roots_(std::move(roots)) {}

void Port_follow::set_roots(Port_roots roots) {
    roots_ = std::move(roots);
}

bool Port_follow::resolve(const std::string& name, std::string* device, Node* found) {
    const std::string path = canonical(name);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    *device = path;
    *found = {true, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_rdev),
              ns_of(st.st_ctim)};
    return true;
}

void Port_follow::remember(const std::string& chosen) {
    chosen_ = chosen;
    current_ = chosen;
    link_.clear();
    operator_link_ = false;
    in_use_ = {};
    device_.clear();
    found_.clear();
    lost_ = false;
    refusal_.clear();
    const Port_identity id = identify_port(chosen, roots_);
    identity_ = id.usb;
    if (id.is_link) {
        link_ = chosen; // chosen by its stable name already
        operator_link_ = !in_folder(chosen, roots_.by_id) && !in_folder(chosen, roots_.by_path);
    } else if (!id.links.empty()) {
        link_ = id.links.front();
    }
    if (identity_.valid()) current_ = id.node;
    // Two adapters of one kind without serial numbers share a by-id name and
    // an identity: either could come back under it. A link the operator made
    // is the operator's word for which one.
    if (identity_.valid() && !operator_link_ && nodes_with(identity_, roots_).size() > 1)
        follow_ = Shared_name;
    else if (link_.empty() && !identity_.valid())
        follow_ = No_stable_name;
    else
        follow_ = Followed;
    opened();
}

void Port_follow::opened() {
    std::string device;
    Node found;
    if (resolve(target(), &device, &found)) {
        device_ = device;
        in_use_ = found;
    }
    lost_ = false;
    seen_gone_ = false;
    same_seen_ = false;
}

void Port_follow::lost() {
    if (lost_) return;
    lost_ = true;
    seen_gone_ = false;
    same_seen_ = false;
    // File times come from the kernel's coarse clock: read the same one, so
    // that whatever is made after this call is stamped no earlier.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    lost_at_ns_ = ns_of(now);
}

std::string Port_follow::why_not_followed() const {
    switch (follow_) {
    case Followed:
        return {};
    case No_stable_name:
        return "it has no stable name (no link to it, no USB serial identity)";
    case Shared_name:
        return "another adapter of the same kind is connected and no serial number tells them "
               "apart";
    }
    return {};
}

bool Port_follow::fresh_link(const Node& target, std::string* why) const {
    // Made anew: created after the loss. Its birth time says so where the
    // file system keeps one (a rename in place does not change it, and a
    // freed inode number is soon given to the next link); else its change time.
    struct statx st {};
    if (::statx(AT_FDCWD, link_.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_UID | STATX_CTIME | STATX_BTIME, &st) != 0 ||
        !S_ISLNK(st.stx_mode)) {
        *why = "it is no link any more";
        return false;
    }
    const statx_timestamp& made = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    if (int64_t(made.tv_sec) * 1000000000 + made.tv_nsec < lost_at_ns_) {
        *why = "the link was not made anew since the device vanished (a link left behind names "
               "whatever takes its place)";
        return false;
    }
    if (st.stx_uid != ::getuid() && st.stx_uid != 0) {
        *why = "the link was made by another user";
        return false;
    }
    if (target.ctime_ns < lost_at_ns_) {
        *why = "the device it names was there before the loss";
        return false;
    }
    return true;
}

Port_follow::Look Port_follow::look(std::chrono::steady_clock::time_point now) {
    refusal_.clear();
    found_.clear();
    if (follow_ != Followed || chosen_.empty()) return Not_there;
    if (!lost_) lost();
    std::string device;
    Node found;
    auto gone = [this] {
        seen_gone_ = true;
        same_seen_ = false;
        return Not_there;
    };
    if (identity_.valid() && !operator_link_) {
        // Compared before anyone opens it: whatever the link or a node name
        // leads to now must be that adapter, and the only one like it.
        const std::vector<std::string> nodes = nodes_with(identity_, roots_);
        if (nodes.size() > 1) {
            follow_ = Shared_name;
            return Lost_track;
        }
        if (nodes.empty()) return gone();
        if (link_.empty()) current_ = nodes.front();
        std::string node_device;
        Node node_found;
        if (!resolve(nodes.front(), &node_device, &node_found)) return gone();
        if (!resolve(target(), &device, &found) || !(found == node_found)) return gone();
    } else if (identity_.valid()) {
        if (!resolve(target(), &device, &found) || !(identity_of(device, roots_) == identity_))
            return gone();
    } else {
        if (!resolve(target(), &device, &found)) return gone();
        // Nothing in the device tells it from the next one to take its node:
        // only a link made for it after the loss says it is that device.
        if (operator_link_ && !fresh_link(found, &refusal_)) {
            found_ = device;
            seen_gone_ = true;
            same_seen_ = false;
            return Refused;
        }
    }
    if (!seen_gone_ && in_use_.valid && found == in_use_) {
        if (!same_seen_) {
            same_seen_ = true;
            same_since_ = now;
        }
        if (now - same_since_ < Same_node_grace) return Not_there;
    }
    device_ = found_ = device;
    return Back;
}

std::vector<std::string> Port_follow::folders() const {
    std::vector<std::string> out = {folder_of(chosen_)};
    if (!link_.empty()) out.push_back(folder_of(link_));
    if (!device_.empty()) out.push_back(folder_of(device_));
    return out;
}

bool Port_follow::concerns(const std::string& entry) const {
    if (entry.empty()) return false;
    // Found by its identity, the device may come back under any node name.
    if (link_.empty()) return true;
    for (const std::string* path : {&chosen_, &link_, &device_})
        if (!path->empty() && name_of(*path) == entry) return true;
    // A folder on the way to one of them (by-id made by udev, say).
    for (const std::string* path : {&chosen_, &link_, &device_}) {
        const std::string needle = "/" + entry + "/";
        if (!path->empty() && path->find(needle) != std::string::npos) return true;
    }
    return false;
}

} // namespace platform
