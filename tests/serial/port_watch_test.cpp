// TPort_watch: the stable name it remembers, and how it finds the device
// again (kernel notification first, the once-a-second check as a fallback),
// never another device under the old name.
#include "serial/Port_watch.h"
#include "serial_support.h"
#include "support/relink.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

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

class PortWatch : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
};

TEST_F(PortWatch, RemembersTheStableNameOfTheChosenDevice) {
    Pty ours, other;
    const std::string byId = path("by-id");
    ASSERT_EQ(mkdir(byId.c_str(), 0755), 0);
    relink(byId + "/usb-B", other.slave());
    relink(byId + "/usb-A", ours.slave());
    relink(path("chosen-link"), ours.slave());

    struct Case {
        const char* name;
        std::string byIdDir;
        std::string chosen;
        std::string link;
    };
    const Case cases[] = {
        {"a node with a by-id entry", byId, ours.slave(), byId + "/usb-A"},
        {"a link chosen as such", byId, path("chosen-link"), path("chosen-link")},
        {"no by-id folder", path("none"), ours.slave(), ""},
        {"a name that is not there", byId, path("gone"), ""},
    };
    for (const Case& c : cases) {
        TPort_watch watch(nullptr, c.byIdDir);
        watch.Remember(c.chosen);
        EXPECT_EQ(watch.Chosen(), c.chosen) << c.name;
        EXPECT_EQ(watch.Link(), c.link) << c.name;
        EXPECT_EQ(watch.Target(), c.link.empty() ? c.chosen : c.link) << c.name;
        EXPECT_FALSE(watch.Watching()) << c.name;
    }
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
    const std::string byId = path("by-id");
    ASSERT_EQ(mkdir(byId.c_str(), 0755), 0);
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
    TPort_watch watch(nullptr, path("by-id"));
    watch.Set_fallback_ms(100);
    Returns returned(watch);
    watch.Remember(pty.slave());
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
