// The USB identity in a Windows device instance ID: what the reconnect on
// Windows follows a pulled adapter by (never its COM number).
#include "platform/Port_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct IdCase {
    const char* id;
    platform::Usb_identity want;
};

const IdCase idCases[] = {
    // An adapter with a serial number of its own.
    {"USB\\VID_0403&PID_6001\\A50285BI", {"0403", "6001", "A50285BI", "", ""}},
    {"usb\\vid_067b&pid_2303\\Ab12", {"067B", "2303", "Ab12", "", ""}},
    // FTDI's own bus: the serial with the port's letter.
    {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", {"0403", "6001", "A50285BIA", "", ""}},
    // An interface of a composite device (CDC): its serial is its parent's.
    {"USB\\VID_2341&PID_0043&MI_00\\7&1F5A2C3B&0&0000", {"2341", "0043", "", "00", ""}},
    // No serial number: the instance Windows made up from the socket tells nothing.
    {"USB\\VID_1A86&PID_7523\\5&2B3F1A&0&2", {"1A86", "7523", "", "", ""}},
    // Not on USB, or not an instance ID at all.
    {"ACPI\\PNP0501\\1", {}},
    {"ROOT\\PORTS\\0000", {}},
    {"USB\\VID_04&PID_6001\\X", {}},
    {"USB", {}},
    {"", {}},
};

TEST(UsbInstanceId, GivesTheIdentityOrNone) {
    for (const IdCase& c : idCases) {
        SCOPED_TRACE(c.id);
        const platform::Usb_identity got = platform::usb_identity_from_instance_id(c.id);
        EXPECT_EQ(got.vendor, c.want.vendor);
        EXPECT_EQ(got.product, c.want.product);
        EXPECT_EQ(got.serial, c.want.serial);
        EXPECT_EQ(got.interface_number, c.want.interface_number);
        EXPECT_EQ(got.valid(), c.want.valid());
    }
}

} // namespace
