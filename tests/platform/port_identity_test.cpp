// What a port name stands for, and the decision whether a vanished device is
// back: never a node taken by whatever came next, never a link left behind.
#include "platform/Port_identity.h"
#include "support/pty.h"
#include "support/relink.h"
#include "support/sysfs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using platform::Port_follow;
using support::canonical;
using support::clockPast;
using support::FakeSysfs;
using support::Pty;
using support::relink;
using support::withSerial;

TEST(PortIdentity, TellsANodeALinkAndTheUdevLinksThatNameIt) {
    FakeSysfs sys;
    Pty usb, pty, other;
    sys.usbTty("ttyUSB0", usb.slave(), withSerial);
    relink(sys.byId() + "/usb-FTDI_A10K3Z-if00-port0", usb.slave());
    relink(sys.byPath() + "/pci-0000:00:14.0-usb-0:2:1.0-port0", usb.slave());
    relink(sys.byId() + "/usb-other", other.slave());
    relink(sys.path("mine"), pty.slave());
    const std::string regular = sys.path("file");
    std::ofstream(regular) << "not a device\n";

    struct Case {
        const char* name;
        std::string asked;
        std::string node;
        bool isLink;
        std::vector<std::string> links;
        bool usb;
    };
    const Case cases[] = {
        {"a USB node by its number",
         usb.slave(),
         canonical(usb.slave()),
         false,
         {sys.byId() + "/usb-FTDI_A10K3Z-if00-port0",
          sys.byPath() + "/pci-0000:00:14.0-usb-0:2:1.0-port0"},
         true},
        {"the same by its by-id link",
         sys.byId() + "/usb-FTDI_A10K3Z-if00-port0",
         canonical(usb.slave()),
         true,
         {sys.byId() + "/usb-FTDI_A10K3Z-if00-port0",
          sys.byPath() + "/pci-0000:00:14.0-usb-0:2:1.0-port0"},
         true},
        {"a pty by the operator's link", sys.path("mine"), canonical(pty.slave()), true, {}, false},
        {"a name that is not there", sys.path("gone"), "", false, {}, false},
        {"a file that is no device", regular, "", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Port_identity id = platform::identify_port(c.asked, sys.roots());
        EXPECT_EQ(id.name, c.asked);
        EXPECT_EQ(id.node, c.node);
        EXPECT_EQ(id.is_link, c.isLink);
        EXPECT_EQ(id.links, c.links);
        EXPECT_EQ(id.has_identity(), c.usb);
        if (c.usb) {
            EXPECT_EQ(id.usb, withSerial);
        }
        // Every stand-in node here is a pty: so is what a name leads to.
        EXPECT_EQ(id.pty, !c.node.empty());
    }
    EXPECT_EQ(platform::nodes_with(withSerial, sys.roots()), std::vector<std::string>{usb.slave()});
    EXPECT_TRUE(platform::nodes_with({}, sys.roots()).empty());
}

// Whether the temporary folder's file system keeps a link's birth time.
bool keepsBirthTimes() {
    FakeSysfs sys;
    relink(sys.path("probe"), "/");
    struct statx st {};
    return statx(AT_FDCWD, sys.path("probe").c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) == 0 &&
           (st.stx_mask & STATX_BTIME) != 0;
}

// A drive reached through a link of the operator's own to a pty, and what
// can be found behind that link after the drive's device vanished.
struct Lost {
    FakeSysfs sys;
    std::string link = sys.path("drive");
    std::unique_ptr<Pty> drive = std::make_unique<Pty>();
    Pty before; // another program's terminal, there before the loss
    Port_follow follow{sys.roots()};
    Lost() {
        relink(link, drive->slave());
        follow.remember(link);
        EXPECT_EQ(follow.follow(), Port_follow::Followed);
        clockPast(link);
        clockPast(before.slave());
        follow.lost();
    }
};

TEST(PortFollow, ALinkToAPtyIsFollowedOnlyWhenMadeAnewAfterTheLossForANewNode) {
    const bool birthTimes = keepsBirthTimes();
    struct Case {
        const char* name;
        std::function<void(Lost&, Pty& after)> then;
        Port_follow::Look look;
        const char* why; // part of the refusal
    };
    const Case cases[] = {
        {"left behind, naming the node that stayed", [](Lost&, Pty&) {}, Port_follow::Refused,
         "not made anew"},
        // Where the file system keeps no birth time, a rename is all a
        // link's times tell: the link then counts as made anew, and the
        // node it names, there before the loss, refuses it.
        {"left behind, renamed away and back",
         [](Lost& l, Pty&) {
             const std::string away = l.link + ".away";
             ASSERT_EQ(rename(l.link.c_str(), away.c_str()), 0);
             ASSERT_EQ(rename(away.c_str(), l.link.c_str()), 0);
         },
         Port_follow::Refused, birthTimes ? "not made anew" : "there before the loss"},
        {"made anew, naming a terminal that was there before",
         [](Lost& l, Pty&) { relink(l.link, l.before.slave()); }, Port_follow::Refused,
         "there before the loss"},
        {"made anew by another user",
         [](Lost& l, Pty& after) {
             relink(l.link, after.slave());
             // Only root can hand a link to another user: as anyone else,
             // the link stays the test's own and is followed.
             if (geteuid() == 0) {
                 ASSERT_EQ(lchown(l.link.c_str(), 4321, 4321), 0);
             }
         },
         geteuid() == 0 ? Port_follow::Refused : Port_follow::Back,
         geteuid() == 0 ? "another user" : ""},
        {"made anew, naming a node that appeared after the loss",
         [](Lost& l, Pty& after) { relink(l.link, after.slave()); }, Port_follow::Back, ""},
        {"removed", [](Lost& l, Pty&) { ASSERT_EQ(unlink(l.link.c_str()), 0); },
         Port_follow::Not_there, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lost l;
        Pty after;
        c.then(l, after);
        const Port_follow::Look look = l.follow.look();
        EXPECT_EQ(look, c.look) << l.follow.refusal();
        EXPECT_NE(l.follow.refusal().find(c.why), std::string::npos) << l.follow.refusal();
        if (look == Port_follow::Back) {
            EXPECT_EQ(l.follow.device(), canonical(after.slave()));
        }
        if (look == Port_follow::Refused) {
            EXPECT_FALSE(l.follow.device().empty());
        }
    }
}

TEST(PortFollow, UdevsLinksAndAUsbIdentityNeedNoNewLink) {
    // The loss leaves the node in place (a hang-up before the kernel removes
    // it): taken as back only after the grace, as a node that stays.
    FakeSysfs sys;
    Pty usb, byIdPty;
    sys.usbTty("ttyUSB0", usb.slave(), withSerial);
    relink(sys.path("mine"), usb.slave());
    relink(sys.byId() + "/usb-A", byIdPty.slave());
    for (const std::string& chosen : {sys.path("mine"), byIdPty.slave()}) {
        SCOPED_TRACE(chosen);
        Port_follow follow(sys.roots());
        follow.remember(chosen);
        ASSERT_EQ(follow.follow(), Port_follow::Followed);
        follow.lost();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(follow.look(t0), Port_follow::Not_there);
        EXPECT_EQ(follow.look(t0 + Port_follow::Same_node_grace), Port_follow::Back);
        EXPECT_TRUE(follow.refusal().empty());
    }

    // The operator's link to a USB device is followed by the identity: a
    // stranger behind it is not the drive, whatever the link's age.
    Port_follow follow(sys.roots());
    follow.remember(sys.path("mine"));
    follow.lost();
    sys.unplug("ttyUSB0");
    Pty stranger;
    relink(sys.path("mine"), stranger.slave());
    EXPECT_EQ(follow.look(), Port_follow::Not_there);
    // The adapter itself, back under another node.
    Pty back;
    sys.usbTty("ttyUSB1", back.slave(), withSerial);
    EXPECT_EQ(follow.look(), Port_follow::Not_there);
    relink(sys.path("mine"), back.slave());
    EXPECT_EQ(follow.look(), Port_follow::Back);
    EXPECT_EQ(follow.device(), canonical(back.slave()));
}

} // namespace
