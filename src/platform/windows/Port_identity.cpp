// A port's identity on Windows: the COM ports SetupAPI lists in the Ports
// class, each with the USB identity in the instance ID of its device or of
// the USB device above it (usb_identity_from_instance_id). A device is
// followed after a loss by that identity, never by its COM number: the next
// device plugged in may be given the same number.
#include "platform/Port_identity.h"

#include "platform/windows/Wide.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwctype>

namespace platform {

namespace {

struct Com_device {
    std::string port; // "COM7", as the registry names it
    Usb_identity usb;
};

// "\\.\COM12" and "com12" are COM12.
std::string port_key(const std::string& name) {
    std::string key = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// The name a port is opened by: "COM1" to "COM9", "\\.\COM10" and up.
std::string system_name(const std::string& port) {
    return port.size() > 4 && port.compare(0, 3, "COM") == 0 ? "\\\\.\\" + port : port;
}

std::vector<Com_device> com_devices() {
    std::vector<Com_device> found;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return found;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t name[64] = {};
        DWORD bytes = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS read = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                              reinterpret_cast<BYTE*>(name), &bytes);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS || type != REG_SZ) continue;
        Com_device device;
        device.port = port_key(windows::narrow(name));
        // The port's own device (a CDC port is the USB interface itself), or
        // the USB device a bus driver's port hangs from.
        DEVINST node = info.DevInst;
        for (int depth = 0; depth < 3 && !device.usb.valid(); ++depth) {
            wchar_t id[MAX_DEVICE_ID_LEN] = {};
            if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) break;
            device.usb = usb_identity_from_instance_id(windows::narrow(id));
            DEVINST parent = 0;
            if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
            node = parent;
        }
        // An interface of a composite device: its serial is its parent's.
        if (device.usb.valid() && device.usb.serial.empty() &&
            !device.usb.interface_number.empty()) {
            DEVINST parent = 0;
            wchar_t id[MAX_DEVICE_ID_LEN] = {};
            if (CM_Get_Parent(&parent, info.DevInst, 0) == CR_SUCCESS &&
                CM_Get_Device_IDW(parent, id, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS)
                device.usb.serial = usb_identity_from_instance_id(windows::narrow(id)).serial;
        }
        found.push_back(device);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

} // namespace

Port_identity identify_port(const std::string& name, const Port_roots& /*roots*/) {
    Port_identity id;
    id.name = name;
    const std::string key = port_key(name);
    for (const Com_device& device : com_devices())
        if (device.port == key) {
            id.node = system_name(device.port);
            id.usb = device.usb;
        }
    return id;
}

std::vector<std::string> nodes_with(const Usb_identity& identity, const Port_roots& /*roots*/) {
    std::vector<std::string> nodes;
    if (!identity.valid()) return nodes;
    for (const Com_device& device : com_devices())
        if (device.usb == identity) nodes.push_back(system_name(device.port));
    return nodes;
}

Port_follow::Port_follow(Port_roots roots) : roots_(std::move(roots)) {}

void Port_follow::set_roots(Port_roots roots) {
    roots_ = std::move(roots);
}

bool Port_follow::resolve(const std::string& /*name*/, std::string* /*device*/, Node* /*found*/) {
    return false;
}

bool Port_follow::fresh_link(const Node& /*target*/, std::string* /*why*/) const {
    return false;
}

void Port_follow::remember(const std::string& chosen) {
    chosen_ = chosen;
    current_ = chosen;
    link_.clear();
    device_.clear();
    found_.clear();
    refusal_.clear();
    lost_ = false;
    const Port_identity id = identify_port(chosen, roots_);
    identity_ = id.usb;
    // Without a serial number two adapters of one kind cannot be told apart.
    if (!identity_.valid())
        follow_ = No_stable_name;
    else if (nodes_with(identity_, roots_).size() > 1)
        follow_ = Shared_name;
    else
        follow_ = Followed;
    device_ = id.node;
}

void Port_follow::opened() {
    lost_ = false;
}

void Port_follow::lost() {
    lost_ = true;
}

Port_follow::Look Port_follow::look(std::chrono::steady_clock::time_point /*now*/) {
    if (follow_ != Followed) return Not_there;
    const std::vector<std::string> nodes = nodes_with(identity_, roots_);
    if (nodes.empty()) return Not_there;
    if (nodes.size() > 1) {
        follow_ = Shared_name;
        return Lost_track;
    }
    // The one port with the remembered identity, under whatever number
    // Windows gave it this time.
    current_ = nodes.front();
    found_ = current_;
    return Back;
}

std::string Port_follow::why_not_followed() const {
    switch (follow_) {
    case Followed:
        return {};
    case No_stable_name:
        return "it has no USB identity (a COM number alone names whatever device takes it next)";
    case Shared_name:
        return "another adapter of the same kind is connected and no serial number tells them "
               "apart";
    }
    return {};
}

std::vector<std::string> Port_follow::folders() const {
    return {};
}

bool Port_follow::concerns(const std::string& /*entry*/) const {
    return false;
}

} // namespace platform
