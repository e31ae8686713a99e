// What a hidraw node's udev entries make of it: the HID_ID read, and the programmer (or none) with
// the serial number and product string chosen, including a node whose entries vanished.

#include "link/udev_enumerate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaline::link {
namespace {

TEST(UdevEnumerate, ReadsHidId) {
  struct Case {
    const char* text;
    std::optional<HidId> id;
  };
  const Case cases[] = {
      {"0003:000010C4:00008468", HidId{3, 0x10C4, 0x8468}},
      {"0003:000010c4:00008468", HidId{3, 0x10C4, 0x8468}},
      {"0005:10C4:8468", HidId{5, 0x10C4, 0x8468}},  // Bluetooth, short fields
      {"0:0:0", HidId{0, 0, 0}},
      {" 0003:000010C4:00008468\n", HidId{3, 0x10C4, 0x8468}},
      {"0000000000003:000010C4:00008468", HidId{3, 0x10C4, 0x8468}},  // zeros, however many
      {"0003:FFFFFFFF:00008468", HidId{3, 0xFFFFFFFF, 0x8468}},
      {"0003:100000000:00008468", std::nullopt},  // past 32 bits
      {"", std::nullopt},
      {"0003:000010C4", std::nullopt},
      {"0003:000010C4:00008468:0001", std::nullopt},
      {"0003::00008468", std::nullopt},
      {"0003:000010C4:", std::nullopt},
      {"0003:0x10C4:00008468", std::nullopt},
      {"0003:-10C4:00008468", std::nullopt},
      {"0003:000010G4:00008468", std::nullopt},
      {"0003 :000010C4:00008468", std::nullopt},
      {"0003:000010C4:00008468 x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<HidId> id = ParseHidId(c.text);
    ASSERT_EQ(id.has_value(), c.id.has_value());
    if (!id) continue;
    EXPECT_EQ(id->bus, c.id->bus);
    EXPECT_EQ(id->vendor, c.id->vendor);
    EXPECT_EQ(id->product, c.id->product);
  }
}

TEST(UdevEnumerate, ChoosesWhatTheNodeGives) {
  constexpr const char* kOurs = "0003:000010C4:00008468";
  struct Case {
    const char* name;
    HidrawNode node;
    bool listed;
    const char* serial = "";
    const char* product = "";
  };
  const Case cases[] = {
      {"a programmer on USB: the USB device's strings",
       {"/dev/hidraw3", kOurs, "UNIQ-1", "Silicon Labs Programmer", "SER-1", "Programmer"},
       true,
       "SER-1",
       "Programmer"},
      {"behind /dev/uhid: no USB device, the HID device's strings",
       {"/dev/hidraw0", kOurs, "E2E-LIST-7-Ä序", "Tessaline UHID programmer", nullptr, nullptr},
       true,
       "E2E-LIST-7-Ä序",
       "Tessaline UHID programmer"},
      {"the USB device's attributes gone: the HID device's",
       {"/dev/hidraw3", kOurs, "SER-1", "Silicon Labs Programmer", nullptr, nullptr},
       true,
       "SER-1",
       "Silicon Labs Programmer"},
      {"an empty USB serial number: HID_UNIQ",
       {"/dev/hidraw3", kOurs, "UNIQ-1", "Name", "", ""},
       true,
       "UNIQ-1",
       "Name"},
      {"no string anywhere: listed with empty ones",
       {"/dev/hidraw3", kOurs, nullptr, nullptr, nullptr, nullptr},
       true},
      {"bytes that are not UTF-8 are kept as they are",
       {"/dev/hidraw1", kOurs, "\xff\xfe-7", "\xc3", nullptr, nullptr},
       true,
       "\xff\xfe-7",
       "\xc3"},
      {"another bus, our ids",
       {"/dev/hidraw2", "0000:000010C4:00008468", "S", "N", nullptr, nullptr},
       true,
       "S",
       "N"},
      {"Bluetooth under a USB adapter: its own strings, not the adapter's",
       {"/dev/hidraw2", "0005:000010C4:00008468", "BT-S", "BT-N", "ADAPTER-S", "Adapter"},
       true,
       "BT-S",
       "BT-N"},
      {"lower-case ids",
       {"/dev/hidraw2", "0003:000010c4:00008468", "S", nullptr, nullptr, nullptr},
       true,
       "S"},
      {"another product", {"/dev/hidraw2", "0003:000010C4:0000EA60", "S", "N", "S", "N"}, false},
      {"another vendor", {"/dev/hidraw2", "0003:000010C5:00008468", "S", "N", "S", "N"}, false},
      {"a product id past 16 bits that ends in ours",
       {"/dev/hidraw2", "0003:000010C4:00018468", "S", "N", "S", "N"},
       false},
      {"HID_ID gone (the HID device went away)",
       {"/dev/hidraw2", nullptr, nullptr, nullptr, "S", "N"},
       false},
      {"HID_ID unreadable", {"/dev/hidraw2", "garbage", "S", "N", "S", "N"}, false},
      {"no device node (the node went away)", {nullptr, kOurs, "S", "N", "S", "N"}, false},
      {"an empty device node", {"", kOurs, "S", "N", "S", "N"}, false},
      {"nothing at all", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DeviceInfo> info = ProgrammerAt(c.node, 0x10C4, 0x8468);
    ASSERT_EQ(info.has_value(), c.listed);
    if (!info) continue;
    EXPECT_EQ(info->path, c.node.devnode);
    EXPECT_EQ(info->serial, c.serial);
    EXPECT_EQ(info->product, c.product);
  }
}

}  // namespace
}  // namespace tessaline::link
