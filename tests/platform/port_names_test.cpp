// Every port with what tells it apart, and a port named by its adapter's
// serial number: read from a stand-in sysfs, nothing but the stand-in nodes
// opened.
#include "platform/Port_identity.h"
#include "platform/Serial.h"
#include "support/pty.h"
#include "support/relink.h"
#include "support/sysfs.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::Port_use;
using support::canonical;
using support::FakeSysfs;
using support::noSerial;
using support::Pty;
using support::relink;
using support::withSerial;

// Checks how serial ports are listed and how an asked name becomes a path to open, against a fake
// sysfs tree whose entries lead to pseudo-terminals. The first two tests fill the tree, then hand
// sys.roots() to describe_ports or resolve_port, so the lookup depends on what was added before
// the call. The slave paths of the Pty objects double as the expected port names. The last test
// needs no tree: it gives chains of Windows instance IDs straight to usb_identity_of_instances.
TEST(PortList, EveryPortWithItsLinksUsbNamesAndUseInTheListsOrder) {
    FakeSysfs sys;
    Pty ftdi, ch340, phantom;
    // Natural order: ttyUSB2 before ttyUSB10.
    sys.usbTty("ttyUSB10", ftdi.slave(), withSerial, "FTDI", "FT232R USB UART");
    // Added after ttyUSB10 yet expected first. Neither the order of adding nor a plain text sort,
    // where '1' comes before '2', would give that result.
    sys.usbTty("ttyUSB2", ch340.slave(), noSerial);
    sys.phantomTty("ttyS3", phantom.slave());
    const std::string byId = sys.byId() + "/usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0";
    const std::string byPath = sys.byPath() + "/pci-0000:00:14.0-usb-0:2:1.0-port0";
    // Both links lead to the same slave, so they must end up on one port rather than make two more
    // entries in the list.
    relink(byId, ftdi.slave());
    relink(byPath, ftdi.slave());
    // Another program holds the FTDI adapter's port.
    const auto holder = platform::Serial::open(ftdi.slave());

    // The first argument asks for the look at whether a port is in use. The holder opened above
    // has to be alive during this call, or the FTDI port would not read as In_use.
    const auto looked = platform::describe_ports(true, sys.roots());
    // An assertion that ends the test, because looked[0] and looked[1] are indexed below.
    ASSERT_EQ(looked.size(), 2u); // no phantom
    const platform::Port_identity& first = looked[0].identity;
    EXPECT_EQ(first.name, ch340.slave());
    EXPECT_EQ(first.usb, noSerial);
    EXPECT_TRUE(first.links.empty());
    EXPECT_TRUE(first.manufacturer.empty());
    EXPECT_EQ(looked[0].use, Port_use::Free);

    const platform::Port_identity& second = looked[1].identity;
    EXPECT_EQ(second.name, ftdi.slave());
    EXPECT_EQ(second.node, canonical(ftdi.slave()));
    EXPECT_EQ(second.usb, withSerial);
    EXPECT_EQ(second.manufacturer, "FTDI");
    EXPECT_EQ(second.product_name, "FT232R USB UART");
    // The by-id link comes before the by-path one, and stable_name() gives the by-id link when
    // both exist.
    EXPECT_EQ(second.links, (std::vector<std::string>{byId, byPath}));
    EXPECT_EQ(second.stable_name(), byId);
    EXPECT_EQ(looked[1].use, Port_use::In_use);

    // Without the look nothing is opened, so nothing is known of the use.
    for (const auto& port : platform::describe_ports(false, sys.roots()))
        EXPECT_EQ(port.use, Port_use::Unknown) << port.identity.name;
}

TEST(PortList, UsbSerialNamesTheOnePortOfThatAdapterAndRefusesTwo) {
    FakeSysfs sys;
    Pty ftdi, plain, twin;
    sys.usbTty("ttyUSB0", ftdi.slave(), withSerial);
    // This adapter has a serial number but gets no link, which is what makes resolve_port fall
    // back to its node in the table below.
    sys.usbTty("ttyUSB1", plain.slave(), {"2341", "0043", "85736323", "00", ""});
    const std::string byId = sys.byId() + "/usb-FTDI_A10K3Z-if00-port0";
    relink(byId, ftdi.slave());

    const struct {
        const char* name;
        std::string asked;
        std::string opened; // empty: refused
        std::string message;
    } cases[] = {
        {"by serial, through udev's link", "usb:A10K3Z", byId, ""},
        {"the serial in any case", "usb:a10k3z", byId, ""},
        {"an adapter without a link, by its node", "usb:85736323", plain.slave(), ""},
        {"a device name, as it is", "/dev/ttyUSB9", "/dev/ttyUSB9", ""},
        {"no number", "usb:", "", "no serial number after \"usb:\""},
        {"no such adapter", "usb:NOPE", "",
         "cannot open usb:NOPE: no USB serial adapter with serial number NOPE is connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // A refused case must throw and be checked in the handler. Should it return instead,
            // the path differs from the empty opened and the message is not empty, so the case
            // fails here.
            EXPECT_EQ(platform::resolve_port(c.asked, sys.roots()), c.opened);
            EXPECT_TRUE(c.message.empty());
        } catch (const platform::Port_error& e) {
            EXPECT_TRUE(c.opened.empty()) << e.what();
            EXPECT_EQ(e.kind(), platform::Port_error::Kind::No_such_port);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }

    // A second adapter with the same number: neither is taken for the drive,
    // and both are named.
    sys.usbTty("ttyUSB2", twin.slave(), withSerial);
    // The twin joins only after the table has run, since the first two cases need A10K3Z to belong
    // to a single adapter.
    try {
        platform::resolve_port("usb:A10K3Z", sys.roots());
        ADD_FAILURE() << "two adapters with one serial number taken";
    } catch (const platform::Port_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("2 ports have serial number A10K3Z"), std::string::npos) << what;
        EXPECT_NE(what.find(ftdi.slave() + " (" + byId + ")"), std::string::npos) << what;
        EXPECT_NE(what.find(twin.slave()), std::string::npos) << what;
    }
}

TEST(PortList, WindowsInstanceIdsGiveTheUsbIdentity) {
    const struct {
        const char* name;
        // The port's own instance ID first, then those of its parents upwards. A chain can need
        // both: the composite device takes interface 00 from its own ID and the serial HIDPC from
        // the parent, and the FTDI port takes A10K3Z from the parent, not A10K3ZA.
        std::vector<std::string> chain;
        platform::Usb_identity usb;
    } cases[] = {
        {"FTDI's own bus under the USB device",
         {"FTDIBUS\\VID_0403+PID_6001+A10K3ZA\\0000", "USB\\VID_0403&PID_6001\\A10K3Z",
          "USB\\ROOT_HUB30\\4&2A3B&0&0"},
         {"0403", "6001", "A10K3Z", "", ""}},
        {"a CDC function of a composite device",
         {"USB\\VID_2341&PID_8036&MI_00\\6&3A2F1B&0&0000", "USB\\VID_2341&PID_8036\\HIDPC"},
         {"2341", "8036", "HIDPC", "00", ""}},
        {"an adapter without a serial number (Windows makes up the id)",
         {"USB\\VID_1A86&PID_7523\\5&1C3E2A&0&2", "USB\\ROOT_HUB30\\4&2A3B&0&0"},
         {"1a86", "7523", "", "", ""}},
        {"an on-board port", {"ACPI\\PNP0501\\1", "ACPI\\PNP0A08\\0"}, {}},
        {"an id without its product", {"USB\\VID_0403\\X"}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::usb_identity_of_instances(c.chain), c.usb);
    }
}

} // namespace
