#pragma once
// A stand-in for the folders a port's identity is read from: udev's by-id and
// by-path links, /sys/class/tty with USB devices behind its entries as the
// kernel makes them, inside a temporary folder of the test's own.
#include "platform/Port_identity.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

namespace support {

class FakeSysfs {
public:
    FakeSysfs() {
        for (const std::string& d : {byId(), byPath(), classTty(), path("devices")})
            EXPECT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    }
    std::string path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string byId() const { return path("by-id"); }
    std::string byPath() const { return path("by-path"); }
    std::string classTty() const { return path("class-tty"); }
    // The roots with the real /dev, where the stand-in nodes (ptys) are.
    platform::Port_roots roots() const {
        platform::Port_roots r;
        r.by_id = byId();
        r.by_path = byPath();
        r.sys_class_tty = classTty();
        r.dev = "/dev";
        return r;
    }

    // A sysfs entry as the kernel makes one for a usb-serial port: the tty
    // (entry) -> the port -> the interface -> the USB device with its ids,
    // here for a character device (a pty) standing in for the adapter's node.
    // The device's own strings (manufacturer, product) where it has them.
    void usbTty(const std::string& name, const std::string& node, const platform::Usb_identity& id,
                const std::string& manufacturer = {}, const std::string& product = {}) {
        const std::string usb = path("devices/usb" + std::to_string(++plugged_));
        const std::string interface = usb + "/" + name + ":1." + id.interface_number;
        const std::string port = interface + "/" + name + "-port";
        for (const std::string& d : {usb, interface, port})
            ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
        write(usb + "/idVendor", id.vendor);
        write(usb + "/idProduct", id.product);
        if (!id.serial.empty()) write(usb + "/serial", id.serial);
        if (!manufacturer.empty()) write(usb + "/manufacturer", manufacturer);
        if (!product.empty()) write(usb + "/product", product);
        write(interface + "/bInterfaceNumber", id.interface_number);
        write(port + "/port_number", id.port_number);
        const std::string entry = classTty() + "/" + name;
        ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
        ASSERT_EQ(symlink(port.c_str(), (entry + "/device").c_str()), 0);
        struct stat st {};
        ASSERT_EQ(stat(node.c_str(), &st), 0);
        write(entry + "/dev",
              std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
        write(entry + "/uevent", "MAJOR=188\nDEVNAME=" + node.substr(5));
    }
    // A tty of the 8250 driver with no UART behind it (type 0), as the
    // kernel lists the on-board ports a machine does not have.
    void phantomTty(const std::string& name, const std::string& node) {
        const std::string device = path("devices/" + name);
        ASSERT_EQ(mkdir(device.c_str(), 0755), 0) << device;
        const std::string entry = classTty() + "/" + name;
        ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
        ASSERT_EQ(symlink(device.c_str(), (entry + "/device").c_str()), 0);
        write(entry + "/type", "0");
        write(entry + "/uevent", "DEVNAME=" + node.substr(5));
    }
    void unplug(const std::string& name) {
        const std::string entry = classTty() + "/" + name;
        for (const char* f : {"/device", "/dev", "/uevent"})
            ASSERT_EQ(unlink((entry + f).c_str()), 0);
        ASSERT_EQ(rmdir(entry.c_str()), 0);
    }

private:
    static void write(const std::string& file, const std::string& text) {
        std::ofstream(file) << text << "\n";
    }
    QTemporaryDir dir_;
    int plugged_ = 0;
};

// File times come from the kernel's coarse clock: what is made in the same
// tick as a loss cannot be told from what is made after it. Waits (on the
// clock itself, a few ms at most) until the tick has moved past the times of
// path (a link itself, not followed) and of what it names.
inline void clockPast(const std::string& path) {
    auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    struct stat link {
    }, target{};
    ASSERT_EQ(lstat(path.c_str(), &link), 0) << path;
    const int64_t made = std::max(
        ns(link.st_ctim), stat(path.c_str(), &target) == 0 ? ns(target.st_ctim) : int64_t(0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (ns(now) > made) return;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// Two adapters' identities: one with a serial number, one of a kind that has none.
inline const platform::Usb_identity withSerial{"0403", "6001", "A10K3Z", "00", "0"};
inline const platform::Usb_identity noSerial{"1a86", "7523", "", "00", "0"};

} // namespace support
