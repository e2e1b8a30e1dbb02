// A port's identity on Windows: what the device manager (SetupAPI) tells of
// the device behind a COM name, its names and its USB identity. After a loss
// a device is followed by that identity alone, under whatever COM number it
// comes back as, never by the number: a COM number is taken by whatever
// device comes next.
#include "platform/Port_identity.h"

#include "platform/Serial.h"
#include "platform/windows/Wide.h"

// initguid.h first: the class and property keys are defined in this file.
#include <initguid.h>

#include <windows.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

using windows::narrow;

std::string upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "COM5" for COM5, com5, \\.\COM5 and COM5: (every form Serial::open takes);
// empty for a name that is no COM port's.
std::string com_name_of(const std::string& name) {
    std::string com = upper(name);
    if (com.rfind("\\\\.\\", 0) == 0) com.erase(0, 4);
    if (!com.empty() && com.back() == ':') com.pop_back();
    if (com.size() < 4 || com.rfind("COM", 0) != 0) return {};
    for (size_t k = 3; k < com.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(com[k]))) return {};
    return com;
}

std::string registry_property(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    wchar_t text[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(
            set, &info, property, &type, reinterpret_cast<BYTE*>(text), sizeof text - 2, nullptr) ||
        type != REG_SZ)
        return {};
    return narrow(text);
}

// The product string the device itself reports (Windows 7 and later; Wine may
// not know it).
std::string bus_reported_name(HDEVINFO set, SP_DEVINFO_DATA& info) {
    wchar_t text[512] = {};
    DEVPROPTYPE type = 0;
    if (!SetupDiGetDevicePropertyW(set, &info, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                   reinterpret_cast<BYTE*>(text), sizeof text - 2, nullptr, 0) ||
        type != DEVPROP_TYPE_STRING)
        return {};
    return narrow(text);
}

std::string port_name_of(HDEVINFO set, SP_DEVINFO_DATA& info) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t text[64] = {};
    DWORD bytes = sizeof text - 2;
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return {};
    return narrow(text);
}

// The instance ids of a device and of its parents, nearest first.
std::vector<std::string> instance_chain(DEVINST device) {
    std::vector<std::string> ids;
    // The tree is a few levels deep; the bound keeps a loop of a broken driver out.
    for (int level = 0; level < 16; ++level) {
        wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
        if (CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) break;
        ids.push_back(narrow(id));
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS) break;
        device = parent;
    }
    return ids;
}

// Every COM port device of the classes that hold them (ports, and the modems a
// USB CDC device may be installed as).
std::vector<Com_device> system_com_devices() {
    std::vector<Com_device> devices;
    for (const GUID* which : {&GUID_DEVCLASS_PORTS, &GUID_DEVCLASS_MODEM}) {
        HDEVINFO set = SetupDiGetClassDevsW(which, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE) continue;
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
            Com_device device;
            device.port = port_name_of(set, info);
            if (com_name_of(device.port).empty()) continue; // LPT1 and the like
            device.friendly_name = registry_property(set, info, SPDRP_FRIENDLYNAME);
            device.manufacturer = registry_property(set, info, SPDRP_MFG);
            device.product_name = bus_reported_name(set, info);
            device.instance_ids = instance_chain(info.DevInst);
            devices.push_back(std::move(device));
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    return devices;
}

std::vector<Com_device> com_devices(const Port_roots& roots) {
    return roots.com_devices ? roots.com_devices() : system_com_devices();
}

Port_identity identity_among(const std::string& name, const std::vector<Com_device>& devices) {
    Port_identity id;
    id.name = name;
    const std::string com = com_name_of(name);
    if (com.empty()) return id;
    for (const Com_device& device : devices) {
        if (com_name_of(device.port) != com) continue;
        id.node = com;
        id.friendly_name = device.friendly_name;
        id.manufacturer = device.manufacturer;
        id.product_name = device.product_name;
        id.usb = usb_identity_of_instances(device.instance_ids);
        break;
    }
    return id;
}

// Opened for a moment with no sharing, as Serial::open does: the serial
// driver refuses a second open with "access denied".
void look_at(Port_description& port) {
    const std::wstring path = L"\\\\.\\" + windows::widen(port.identity.name, "the port name");
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        port.use = Port_use::Free;
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_BUSY)
        port.use = Port_use::In_use;
    else
        port.use_detail = windows::error_text(error);
}

} // namespace

Port_identity identify_port(const std::string& name, const Port_roots& roots) {
    return identity_among(name, com_devices(roots));
}

std::vector<Port_description> describe_ports(bool look_at_use, const Port_roots& roots) {
    const std::vector<Com_device> devices = com_devices(roots);
    std::vector<std::string> names = roots.com_names ? roots.com_names() : list_ports();
    // A port the device manager knows that the registry's list has not (yet).
    for (const Com_device& device : devices)
        if (std::find(names.begin(), names.end(), com_name_of(device.port)) == names.end())
            names.push_back(com_name_of(device.port));
    std::vector<Port_description> ports;
    for (const std::string& name : names) {
        Port_description port;
        port.identity = identity_among(name, devices);
        if (look_at_use) look_at(port);
        ports.push_back(std::move(port));
    }
    return ports;
}

// The name a port is opened by: "COM1" to "COM9", "\\.\COM10" and up.
static std::string system_name(const std::string& com) {
    return com.size() > 4 ? "\\\\.\\" + com : com;
}

std::vector<std::string> nodes_with(const Usb_identity& identity, const Port_roots& roots) {
    std::vector<std::string> nodes;
    if (!identity.valid()) return nodes;
    for (const Com_device& device : com_devices(roots)) {
        const std::string com = com_name_of(device.port);
        if (!com.empty() && usb_identity_of_instances(device.instance_ids) == identity)
            nodes.push_back(system_name(com));
    }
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
    found_.clear();
    refusal_.clear();
    lost_ = false;
    const Port_identity id = identify_port(chosen, roots_);
    identity_ = id.usb;
    device_ = id.node;
    // Without a serial number two adapters of one kind cannot be told apart.
    if (!identity_.valid())
        follow_ = No_stable_name;
    else if (nodes_with(identity_, roots_).size() > 1)
        follow_ = Shared_name;
    else
        follow_ = Followed;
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
