// A port's identity on Windows: what the device manager tells of a COM port,
// read through a stand-in for it, and a port named by its adapter's serial
// number. Runs as a Windows program (under Wine here).
#include "platform/Port_identity.h"
#include "platform/Serial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

platform::Com_device ftdi(const std::string& port, const std::string& serial) {
    return {port,
            "USB Serial Port (" + port + ")",
            "FTDI",
            "FT232R USB UART",
            {"FTDIBUS\\VID_0403+PID_6001+" + serial + "A\\0000",
             "USB\\VID_0403&PID_6001\\" + serial, "USB\\ROOT_HUB30\\4&2A3B&0&0"}};
}

platform::Port_roots roots(std::vector<std::string> names,
                           std::vector<platform::Com_device> devices) {
    platform::Port_roots r;
    r.com_names = [names] { return names; };
    r.com_devices = [devices] { return devices; };
    return r;
}

TEST(WindowsPortIdentity, TheDeviceManagersNamesAndUsbIdentityOfEachComPort) {
    const platform::Port_roots r = roots({"COM3", "COM5"}, {ftdi("COM5", "A10K3Z")});
    for (const char* asked : {"COM5", "com5", "\\\\.\\COM5", "COM5:"}) {
        SCOPED_TRACE(asked);
        const platform::Port_identity id = platform::identify_port(asked, r);
        EXPECT_EQ(id.name, asked);
        EXPECT_EQ(id.node, "COM5");
        EXPECT_EQ(id.friendly_name, "USB Serial Port (COM5)");
        EXPECT_EQ(id.manufacturer, "FTDI");
        EXPECT_EQ(id.product_name, "FT232R USB UART");
        EXPECT_EQ(id.usb, (platform::Usb_identity{"0403", "6001", "A10K3Z", "", ""}));
    }
    // A port the registry lists that the device manager does not know (a
    // port mapped by hand, an old driver): a name alone.
    const auto ports = platform::describe_ports(false, r);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].identity.name, "COM3");
    EXPECT_FALSE(ports[0].identity.usb.valid());
    EXPECT_TRUE(ports[0].identity.friendly_name.empty());
    EXPECT_EQ(ports[1].identity.friendly_name, "USB Serial Port (COM5)");
    EXPECT_EQ(ports[1].use, platform::Port_use::Unknown); // not opened
}

TEST(WindowsPortIdentity, UsbSerialIsTheComPortOfThatAdapterAndTwoAreRefused) {
    EXPECT_EQ(platform::resolve_port("usb:A10K3Z", roots({"COM5"}, {ftdi("COM5", "A10K3Z")})),
              "COM5");
    EXPECT_EQ(platform::resolve_port("usb:a10k3z", roots({"COM5"}, {ftdi("COM5", "A10K3Z")})),
              "COM5");
    EXPECT_EQ(platform::resolve_port("COM7", roots({}, {})), "COM7");
    try {
        platform::resolve_port("usb:A10K3Z", roots({"COM5", "COM8"}, {ftdi("COM5", "A10K3Z"),
                                                                      ftdi("COM8", "A10K3Z")}));
        ADD_FAILURE() << "two adapters with one serial number taken";
    } catch (const platform::Port_error& e) {
        EXPECT_NE(std::string(e.what()).find("2 ports have serial number A10K3Z: COM5 and COM8"),
                  std::string::npos)
            << e.what();
    }
    try {
        platform::resolve_port("usb:NOPE", roots({"COM5"}, {ftdi("COM5", "A10K3Z")}));
        ADD_FAILURE() << "a number no adapter has taken";
    } catch (const platform::Port_error& e) {
        EXPECT_EQ(e.kind(), platform::Port_error::Kind::No_such_port);
    }
}

} // namespace
