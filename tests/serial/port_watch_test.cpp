// TPort_watch: the stable name it remembers, and how it finds the device
// again (kernel notification first, the once-a-second check as a fallback),
// never another device under the old name.
#include "serial/Port_watch.h"
#include "serial_support.h"
#include "support/relink.h"
#include "support/sysfs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

using serialtest::Pty;
using serialtest::pumpUntil;

namespace {

using support::canonical;
using support::relink;
using support::runFor;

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

using support::noSerial;
using support::withSerial;

class PortWatch : public ::testing::Test {
protected:
    support::FakeSysfs sys;
    std::string path(const std::string& name) const { return sys.path(name); }
    std::string byId() const { return sys.byId(); }
    void usbTty(const std::string& name, const Pty& node, const TPort_watch::TIdentity& id) {
        sys.usbTty(name, node.slave(), id);
    }
    void unplug(const std::string& name) { sys.unplug(name); }
    // The fixture's folders, with udev's by-id folder at byIdDir.
    platform::Port_roots roots(const std::string& byIdDir) const {
        platform::Port_roots r = sys.roots();
        r.by_id = byIdDir;
        return r;
    }
    std::unique_ptr<TPort_watch> watch(int fallbackMs = 100) {
        auto w = std::make_unique<TPort_watch>(nullptr, sys.roots());
        w->Set_fallback_ms(fallbackMs);
        return w;
    }
};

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
        TPort_watch watch(nullptr, roots(c.byIdDir));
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
    ASSERT_EQ(w->Follow(), TPort_watch::TFollow::Followed);
    unplug("ttyUSB0");
    first.reset();
    w->Start();

    Pty stranger, back;
    TPort_watch::TIdentity otherSerial = withSerial;
    otherSerial.serial = "B20Q";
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
    otherKind.product = "55d4";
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
    EXPECT_EQ(w->Follow(), TPort_watch::TFollow::Shared_name);
    EXPECT_EQ(returned.count(), 0);
}

TEST_F(PortWatch, ANewDeviceBehindTheLinkIsNoticedWithoutTheFallback) {
    const std::string link = path("drive");
    auto first = std::make_unique<Pty>();
    relink(link, first->slave());
    TPort_watch watch(nullptr, roots(byId()));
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

    TPort_watch watch(nullptr, roots(byId));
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
    TPort_watch watch(nullptr, roots(byId));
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
    usbTty("ttyUSB0", pty, withSerial);
    const std::string link = path("drive");
    relink(link, pty.slave());
    auto w = watch();
    Returns returned(*w);
    w->Remember(link);
    const auto started = std::chrono::steady_clock::now();
    w->Start();
    ASSERT_TRUE(pumpUntil([&] { return returned.count() > 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, platform::Port_follow::Same_node_grace);
}

TEST_F(PortWatch, ALinkLeftBehindIsRefusedOnceAndALinkMadeAnewIsFollowed) {
    // The program behind the link died without removing it: the link names
    // a terminal that is still there, or the next one to take its number.
    Pty drive;
    const std::string link = path("drive");
    relink(link, drive.slave());
    auto w = watch();
    Returns returned(*w);
    std::vector<std::string> refusals;
    QObject::connect(w.get(), &TPort_watch::Refused,
                     [&](const QString& device, const QString& why) {
                         refusals.push_back(device.toStdString() + ": " + why.toStdString());
                     });
    w->Remember(link);
    support::clockPast(link);
    w->Lost();
    w->Start();
    ASSERT_TRUE(pumpUntil([&] { return !refusals.empty(); }));
    EXPECT_EQ(refusals.front().rfind(canonical(drive.slave()) + ": the link was not made anew", 0),
              0u)
        << refusals.front();
    runFor(2500); // more checks than one, and past the grace for a node that stays
    EXPECT_EQ(refusals.size(), 1u);
    EXPECT_EQ(returned.count(), 0);
    EXPECT_TRUE(w->Watching());

    Pty back;
    relink(link, back.slave());
    ASSERT_TRUE(pumpUntil([&] { return returned.count() > 0; }));
    EXPECT_EQ(returned.devices.front(), canonical(back.slave()));
}

TEST_F(PortWatch, ChecksAtMostOnceASecondAndNotAtAllWhenStopped) {
    Pty pty;
    const std::string link = path("drive");
    relink(link, pty.slave());
    TPort_watch watch(nullptr, roots(byId()));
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
