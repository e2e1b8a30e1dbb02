// TPort_watch: the stable name it remembers, and how it finds the device
// again (kernel notification first, the once-a-second check as a fallback),
// never another device under the old name.
#include "serial/Port_watch.h"
#include "serial_support.h"
#include "support/relink.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <memory>

using serialtest::Pty;
using serialtest::pumpUntil;

namespace {

using support::relink;
using support::runFor;

std::string canonical(const std::string& name) {
    char* resolved = realpath(name.c_str(), nullptr);
    std::string out = resolved ? resolved : "";
    free(resolved);
    return out;
}

// What the watch said, in order.
struct Returns {
    explicit Returns(TPort_watch& watch) {
        QObject::connect(&watch, &TPort_watch::Returned, [this](const QString& device) {
            devices.push_back(device.toStdString());
        });
    }
    int count() const { return int(devices.size()); }
    std::vector<std::string> devices;
};

void writeFile(const std::string& file, const std::string& text) {
    std::ofstream(file) << text << "\n";
}

class PortWatch : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string byId() const { return path("by-id"); }
    std::string classTty() const { return path("class-tty"); }
    void SetUp() override {
        ASSERT_EQ(mkdir(byId().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(classTty().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("devices").c_str(), 0755), 0);
    }
    // A sysfs entry as the kernel makes one for a usb-serial port: the tty
    // (entry) -> the port -> the interface -> the USB device with its ids,
    // here for a pty standing in for the adapter's node.
    void usbTty(const std::string& name, const Pty& node, const TPort_watch::TIdentity& id) {
        const std::string usb = path("devices/usb" + std::to_string(++plugged));
        const std::string interface = usb + "/" + name + ":1." + id.Interface;
        const std::string port = interface + "/" + name + "-port";
        for (const std::string& d : {usb, interface, port})
            ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
        writeFile(usb + "/idVendor", id.Vendor);
        writeFile(usb + "/idProduct", id.Product);
        if (!id.Serial.empty()) writeFile(usb + "/serial", id.Serial);
        writeFile(interface + "/bInterfaceNumber", id.Interface);
        writeFile(port + "/port_number", id.Port);
        const std::string entry = classTty() + "/" + name;
        ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
        ASSERT_EQ(symlink(port.c_str(), (entry + "/device").c_str()), 0);
        struct stat st {};
        ASSERT_EQ(stat(node.slave().c_str(), &st), 0);
        writeFile(entry + "/dev",
                  std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
        writeFile(entry + "/uevent", "MAJOR=188\nDEVNAME=" + node.slave().substr(5));
    }
    void unplug(const std::string& name) {
        const std::string entry = classTty() + "/" + name;
        for (const char* f : {"/device", "/dev", "/uevent"})
            ASSERT_EQ(unlink((entry + f).c_str()), 0);
        ASSERT_EQ(rmdir(entry.c_str()), 0);
    }
    int plugged = 0;
    std::unique_ptr<TPort_watch> watch(int fallbackMs = 100) {
        auto w = std::make_unique<TPort_watch>(nullptr, byId(), classTty(), "/dev");
        w->Set_fallback_ms(fallbackMs);
        return w;
    }
};

const TPort_watch::TIdentity withSerial{"0403", "6001", "A10K3Z", "00", "0"};
const TPort_watch::TIdentity noSerial{"1a86", "7523", "", "00", "0"};

TEST_F(PortWatch, RemembersTheStableNameOfTheChosenDevice) {
    Pty ours, other, serialOnly, twinA, twinB;
    const std::string byId = this->byId();
    relink(byId + "/usb-B", other.slave());
    relink(byId + "/usb-A", ours.slave());
    relink(path("chosen-link"), ours.slave());
    usbTty("ttyUSB0", serialOnly, withSerial);
    // Two adapters of one kind without serial numbers: udev gives them one
    // by-id name, which names the one that came last.
    usbTty("ttyUSB1", twinA, noSerial);
    usbTty("ttyUSB2", twinB, noSerial);
    relink(byId + "/usb-1a86_USB_Serial-if00-port0", twinB.slave());
    relink(path("twin-link"), twinA.slave());

    using F = TPort_watch::TFollow;
    struct Case {
        const char* name;
        std::string byIdDir;
        std::string chosen;
        std::string link;
        std::string target;
        F follow;
    };
    const std::string twinById = byId + "/usb-1a86_USB_Serial-if00-port0";
    const Case cases[] = {
        {"a node with a by-id entry", byId, ours.slave(), byId + "/usb-A", byId + "/usb-A",
         F::Followed},
        {"a link chosen as such", byId, path("chosen-link"), path("chosen-link"),
         path("chosen-link"), F::Followed},
        {"a pty by its number", path("none"), ours.slave(), "", ours.slave(), F::No_stable_name},
        {"a name that is not there", byId, path("gone"), "", path("gone"), F::No_stable_name},
        {"a USB node with a serial number and no link", byId, serialOnly.slave(), "",
         canonical(serialOnly.slave()), F::Followed},
        {"one of two twins by its node", byId, twinA.slave(), "", canonical(twinA.slave()),
         F::Shared_name},
        {"one of two twins by their by-id name", byId, twinById, twinById, twinById,
         F::Shared_name},
        {"one of two twins by the operator's own link", byId, path("twin-link"), path("twin-link"),
         path("twin-link"), F::Followed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPort_watch watch(nullptr, c.byIdDir, classTty(), "/dev");
        watch.Remember(c.chosen);
        EXPECT_EQ(watch.Chosen(), c.chosen);
        EXPECT_EQ(watch.Link(), c.link);
        EXPECT_EQ(watch.Target(), c.target);
        EXPECT_EQ(watch.Follow(), c.follow);
        EXPECT_EQ(watch.Why_not_followed().isEmpty(), c.follow == F::Followed);
        watch.Start();
        EXPECT_EQ(watch.Watching(), c.follow == F::Followed);
        watch.Stop();
    }
}

TEST_F(PortWatch, AUsbAdapterIsKnownByItsIdentityBeforeItIsOpened) {
    // No udev link: the adapter is found by its vendor, product and serial
    // number under whatever node it comes back as; another adapter behind
    // the old node is not it.
    auto first = std::make_unique<Pty>();
    usbTty("ttyUSB0", *first, withSerial);
    auto w = watch();
    Returns returned(*w);
    w->Remember(first->slave());
    ASSERT_EQ(w->Follow(), TPort_watch::Followed);
    unplug("ttyUSB0");
    first.reset();
    w->Start();

    Pty stranger, back;
    TPort_watch::TIdentity otherSerial = withSerial;
    otherSerial.Serial = "B20Q";
    usbTty("ttyUSB0", stranger, otherSerial);
    runFor(500);
    EXPECT_EQ(returned.count(), 0);

    usbTty("ttyUSB1", back, withSerial);
    ASSERT_TRUE(pumpUntil([&] { return returned.count() > 0; }));
    EXPECT_EQ(returned.devices.front(), canonical(back.slave()));
    EXPECT_EQ(w->Target(), back.slave());
}

TEST_F(PortWatch, ALinkToAnotherAdapterIsNotTakenAndATwinEndsTheWatch) {
    auto first = std::make_unique<Pty>();
    usbTty("ttyUSB0", *first, noSerial);
    const std::string link = byId() + "/usb-1a86_USB_Serial-if00-port0";
    relink(link, first->slave());
    auto w = watch();
    Returns returned(*w);
    int lost = 0;
    QObject::connect(w.get(), &TPort_watch::Lost_track, [&] { ++lost; });
    w->Remember(first->slave());
    ASSERT_EQ(w->Target(), link);
    unplug("ttyUSB0");
    first.reset();
    w->Start();

    // The link names another kind of adapter now: not the drive's.
    Pty stranger;
    TPort_watch::TIdentity otherKind = noSerial;
    otherKind.Product = "55d4";
    usbTty("ttyUSB3", stranger, otherKind);
    relink(link, stranger.slave());
    runFor(500);
    EXPECT_EQ(returned.count(), 0);

    // Two of the drive's kind: nothing tells which one is the drive.
    Pty twinA, twinB;
    usbTty("ttyUSB1", twinA, noSerial);
    usbTty("ttyUSB2", twinB, noSerial);
    relink(link, twinB.slave());
    ASSERT_TRUE(pumpUntil([&] { return lost > 0; }));
    EXPECT_FALSE(w->Watching());
    EXPECT_EQ(w->Follow(), TPort_watch::Shared_name);
    EXPECT_EQ(returned.count(), 0);
}

TEST_F(PortWatch, ANewDeviceBehindTheLinkIsNoticedWithoutTheFallback) {
    const std::string link = path("drive");
    auto first = std::make_unique<Pty>();
    relink(link, first->slave());
    TPort_watch watch(nullptr, path("by-id"));
    watch.Set_fallback_ms(3600 * 1000); // only the notification can tell
    Returns returned(watch);
    watch.Remember(link);
    // The device vanishes with its node, and the link with it (udev removes
    // a by-id link, tz_simdrive its --link): a link left behind would name
    // whatever takes the freed node next, such as another test's pty.
    first.reset();
    ASSERT_EQ(unlink(link.c_str()), 0);
    watch.Start();
    runFor(300);
    EXPECT_EQ(returned.count(), 0);

    Pty second;
    relink(link, second.slave());
    ASSERT_TRUE(pumpUntil([&] { return returned.count() > 0; }));
    EXPECT_EQ(returned.devices.front(), canonical(second.slave()));
    EXPECT_EQ(watch.Fallback_checks(), 0u);
    EXPECT_GE(watch.Notified_checks(), 1u);
    watch.Stop();
}

TEST_F(PortWatch, AByIdFolderMadeAfterTheLossIsFollowed) {
    // udev removes /dev/serial/by-id with the last adapter and makes it again
    // with the next one: the watch must get from its ancestor to the link.
    const std::string serial = path("serial");
    const std::string byId = serial + "/by-id";
    auto first = std::make_unique<Pty>();
    ASSERT_EQ(mkdir(serial.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(byId.c_str(), 0755), 0);
    relink(byId + "/usb-A", first->slave());

    TPort_watch watch(nullptr, byId);
    watch.Set_fallback_ms(3600 * 1000);
    Returns returned(watch);
    watch.Remember(first->slave());
    ASSERT_EQ(watch.Target(), byId + "/usb-A");
    first.reset();
    ASSERT_EQ(unlink((byId + "/usb-A").c_str()), 0);
    ASSERT_EQ(rmdir(byId.c_str()), 0);
    ASSERT_EQ(rmdir(serial.c_str()), 0);
    watch.Start();
    runFor(200);

    Pty second;
    ASSERT_EQ(mkdir(serial.c_str(), 0755), 0);
    runFor(100); // the watch moves down a level
    ASSERT_EQ(mkdir(byId.c_str(), 0755), 0);
    relink(byId + "/usb-A", second.slave());
    ASSERT_TRUE(pumpUntil([&] { return returned.count() > 0; }));
    EXPECT_EQ(returned.devices.front(), canonical(second.slave()));
    EXPECT_EQ(watch.Fallback_checks(), 0u);
}

TEST_F(PortWatch, NeverAnotherDeviceUnderTheOldName) {
    const std::string byId = this->byId();
    auto first = std::make_unique<Pty>();
    const std::string oldName = first->slave();
    relink(byId + "/usb-A", oldName);
    TPort_watch watch(nullptr, byId);
    watch.Set_fallback_ms(100);
    Returns returned(watch);
    watch.Remember(oldName);
    first.reset();
    ASSERT_EQ(unlink((byId + "/usb-A").c_str()), 0);
    watch.Start();

    // Other devices come, one of them most likely under the freed old name;
    // the link that named the chosen one does not come back.
    std::vector<std::unique_ptr<Pty>> others;
    for (int i = 0; i < 3; ++i)
        others.push_back(std::make_unique<Pty>());
    relink(byId + "/usb-B", others[0]->slave());
    runFor(800);
    EXPECT_EQ(returned.count(), 0);
    EXPECT_GE(watch.Fallback_checks(), 2u);
}

TEST_F(PortWatch, ANodeThatStaysIsTakenAsBackOnlyAfterTheGrace) {
    // A hang-up that leaves the node (or the moment before the kernel
    // removes it) must not be taken for the device's return at once.
    Pty pty;
    const std::string link = path("drive");
    relink(link, pty.slave());
    TPort_watch watch(nullptr, path("by-id"));
    watch.Set_fallback_ms(100);
    Returns returned(watch);
    watch.Remember(link);
    const auto started = std::chrono::steady_clock::now();
    watch.Start();
    ASSERT_TRUE(pumpUntil([&] { return returned.count() > 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(TPort_watch::Same_node_grace_ms));
}

TEST_F(PortWatch, ChecksAtMostOnceASecondAndNotAtAllWhenStopped) {
    Pty pty;
    const std::string link = path("drive");
    relink(link, pty.slave());
    TPort_watch watch(nullptr, path("by-id"));
    Returns returned(watch);
    watch.Remember(link);
    ASSERT_EQ(unlink(link.c_str()), 0);
    watch.Start();
    const auto started = std::chrono::steady_clock::now();
    runFor(3000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(returned.count(), 0);
    EXPECT_LE(double(watch.Fallback_checks()), seconds + 1);
    EXPECT_GE(watch.Fallback_checks(), 1u);

    watch.Stop();
    const uint64_t checks = watch.Fallback_checks() + watch.Notified_checks();
    relink(link, pty.slave()); // back, but nobody is watching
    runFor(1500);
    EXPECT_EQ(watch.Fallback_checks() + watch.Notified_checks(), checks);
    EXPECT_EQ(returned.count(), 0);
}

} // namespace
