#pragma once
// The programmers' hidraw nodes as udev lists them (Linux): each node of the hidraw subsystem, its
// HID device (whose HID_ID names the bus, vendor and product) and, where the node sits on a USB
// device, that device's strings. A programmer may be unplugged while it is read: whatever udev
// cannot give any more (an attribute, a property, a parent) leaves that node out, or a string
// empty, and the next look finds the programmer gone or there.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "link/hid_types.h"

namespace tessaline::link {

// A HID device's bus, vendor and product, as its HID_ID property gives them
// ("0003:000010C4:00008468").
struct HidId {
  std::uint32_t bus = 0;
  std::uint32_t vendor = 0;
  std::uint32_t product = 0;
};

// Three hex numbers of 32 bits at most, in either case and of any width, joined by colons, with
// white space allowed around the whole; null for anything else.
std::optional<HidId> ParseHidId(std::string_view text);

// What udev gave of one hidraw node; null where it gave nothing.
struct HidrawNode {
  const char* devnode = nullptr;  // "/dev/hidraw3"
  const char* hidId = nullptr;    // the HID device's HID_ID
  const char* hidUniq = nullptr;  // its HID_UNIQ (on USB, the serial number the driver read)
  const char* hidName = nullptr;  // its HID_NAME
  // The "serial" and "product" attributes of the nearest USB device above the node (none behind
  // /dev/uhid; a Bluetooth adapter's above a Bluetooth device).
  const char* usbSerial = nullptr;
  const char* usbProduct = nullptr;
};

// The programmer at `node`, or null when the node has no device node or HID_ID, or is of another
// vendor or product (on any bus: a device behind /dev/uhid may name another). On the USB bus the
// serial number is the USB device's, else HID_UNIQ, and the product string the USB device's, else
// HID_NAME; on another bus HID_UNIQ and HID_NAME. Either may be empty. The strings are udev's bytes
// as they are: UTF-8 from a USB device, anything from a device made in user space (the printers
// show what is not UTF-8). `accessible` is left for the caller to tell.
std::optional<DeviceInfo> ProgrammerAt(const HidrawNode& node, std::uint16_t vendor,
                                       std::uint16_t product);

// The hidraw nodes of `vendor` and `product`, once each, sorted by path; empty when libudev cannot
// be used at all.
std::vector<DeviceInfo> EnumerateHidraw(std::uint16_t vendor, std::uint16_t product);

}  // namespace tessaline::link
