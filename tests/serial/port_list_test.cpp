// ListComPorts over a fake /sys/class/tty and /dev: the device nodes are
// links to real pty slaves, so the probe's open is the real one.
#include "serial/ComPort.h"
#include "serial_support.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using serialtest::Pty;

namespace {

class FakeTree {
public:
    FakeTree()
        : sys_(root_.path().toStdString() + "/sys"), dev_(root_.path().toStdString() + "/dev") {
        mkdir(sys_.c_str(), 0755);
        mkdir(dev_.c_str(), 0755);
    }
    const std::string& sys() const { return sys_; }
    const std::string& dev() const { return dev_; }

    // An entry of the tty class; withDevice gives it the device link of a
    // real port, type the 8250 driver's attribute ("" for none), and a node
    // under /dev that leads to a fresh pty (or none).
    Pty* add(const std::string& name, bool withDevice, const std::string& type, bool withNode) {
        const std::string entry = sys_ + "/" + name;
        mkdir(entry.c_str(), 0755);
        if (withDevice) {
            EXPECT_EQ(symlink("../../devices/somewhere", (entry + "/device").c_str()), 0);
        }
        if (!type.empty()) std::ofstream(entry + "/type") << type << "\n";
        if (!withNode) return nullptr;
        ptys_.push_back(std::make_unique<Pty>());
        EXPECT_EQ(symlink(ptys_.back()->slave().c_str(), (dev_ + "/" + name).c_str()), 0);
        return ptys_.back().get();
    }

private:
    QTemporaryDir root_;
    std::string sys_, dev_;
    std::vector<std::unique_ptr<Pty>> ptys_;
};

TEST(ListComPorts, ListsTheRealPortsThatCanBeOpenedInNaturalOrder) {
    FakeTree tree;
    tree.add("ttyUSB0", true, "", true);
    tree.add("ttyS10", true, "4", true);
    tree.add("ttyS2", true, "4", true);
    tree.add("ttyS0", true, "4", true);
    tree.add("ttyS1", true, "0", true);   // phantom 8250 port
    tree.add("tty0", false, "", true);    // virtual terminal: no device
    tree.add("ttyACM0", true, "", false); // no node: unplugged since
    Pty* busy = tree.add("ttyACM1", true, "", true);
    TComPort holder; // in use by this very program
    holder.SetPort(busy->slave());
    holder.OpenPort();

    QStringList list{"first", "second"};
    ListComPorts(&list, tree.sys(), tree.dev());
    const QString dev = QString::fromStdString(tree.dev());
    EXPECT_EQ(list, (QStringList{"first", "second", dev + "/ttyS0", dev + "/ttyS2", dev + "/ttyS10",
                                 dev + "/ttyUSB0"}));

    // Listing opened and closed each port: it can be opened now.
    TComPort user;
    user.SetPort((tree.dev() + "/ttyS10"));
    user.OpenPort();
    EXPECT_TRUE(user.Active());
    holder.ClosePort();
    QStringList again;
    ListComPorts(&again, tree.sys(), tree.dev());
    EXPECT_TRUE(again.contains(dev + "/ttyACM1"));
    EXPECT_FALSE(again.contains(dev + "/ttyS10"));
}

TEST(ListComPorts, NoListNoRootNothing) {
    ListComPorts(nullptr);
    QStringList list{"kept"};
    ListComPorts(&list, "/nonexistent/sys", "/nonexistent/dev");
    EXPECT_EQ(list, QStringList{"kept"});
    // The machine's own ports, whatever they are: device paths after the
    // entries that were there.
    ListComPorts(&list);
    ASSERT_GE(list.size(), 1);
    EXPECT_EQ(list.front(), "kept");
    for (qsizetype i = 1; i < list.size(); ++i)
        EXPECT_TRUE(list[i].startsWith("/dev/")) << list[i].toStdString();
}

} // namespace
