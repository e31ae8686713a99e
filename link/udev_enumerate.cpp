#include "link/udev_enumerate.h"

#include <libudev.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>

namespace tessaline::link {
namespace {

struct UdevUnref {
  void operator()(udev* p) const { udev_unref(p); }
  void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
  void operator()(udev_device* p) const { udev_device_unref(p); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

constexpr std::uint32_t kBusUsb = 0x03;  // BUS_USB of <linux/input.h>

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `preferred` unless it is missing or empty, else `fallback`, else "".
std::string FirstGiven(const char* preferred, const char* fallback) {
  if (preferred && *preferred) return preferred;
  return fallback ? fallback : "";
}

// What udev gives of the hidraw node `raw`. Its parents belong to it (udev frees them with it).
HidrawNode ReadNode(udev_device* raw) {
  HidrawNode node;
  node.devnode = udev_device_get_devnode(raw);
  if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(raw, "hid", nullptr)) {
    node.hidId = udev_device_get_property_value(hid, "HID_ID");
    node.hidUniq = udev_device_get_property_value(hid, "HID_UNIQ");
    node.hidName = udev_device_get_property_value(hid, "HID_NAME");
  }
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_device")) {
    node.usbSerial = udev_device_get_sysattr_value(usb, "serial");
    node.usbProduct = udev_device_get_sysattr_value(usb, "product");
  }
  return node;
}

}  // namespace

std::optional<HidId> ParseHidId(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  std::uint32_t values[3] = {};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != ':') return std::nullopt;
      ++at;
    }
    // from_chars takes neither a sign nor a "0x" for an unsigned number in base 16.
    const auto [next, error] = std::from_chars(at, end, values[i], 16);
    if (error != std::errc{}) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return HidId{values[0], values[1], values[2]};
}

std::optional<DeviceInfo> ProgrammerAt(const HidrawNode& node, std::uint16_t vendor,
                                       std::uint16_t product) {
  if (!node.devnode || !*node.devnode || !node.hidId) return std::nullopt;
  const std::optional<HidId> id = ParseHidId(node.hidId);
  if (!id || id->vendor != vendor || id->product != product) return std::nullopt;
  // The USB device above a node of another bus is not the device (a Bluetooth adapter, say).
  const bool onUsb = id->bus == kBusUsb;
  DeviceInfo info;
  info.path = node.devnode;
  info.serial = FirstGiven(onUsb ? node.usbSerial : nullptr, node.hidUniq);
  info.product = FirstGiven(onUsb ? node.usbProduct : nullptr, node.hidName);
  return info;
}

std::vector<DeviceInfo> EnumerateHidraw(std::uint16_t vendor, std::uint16_t product) {
  std::vector<DeviceInfo> found;
  const UdevPtr<udev> context(udev_new());
  if (!context) return found;
  const UdevPtr<udev_enumerate> scan(udev_enumerate_new(context.get()));
  if (!scan || udev_enumerate_add_match_subsystem(scan.get(), "hidraw") < 0) return found;
  // A failed scan (of a node that went away under it, say) still lists every node it could read:
  // those are used. Taken for "nothing attached", it would tell the station that every programmer
  // was removed.
  udev_enumerate_scan_devices(scan.get());
  for (udev_list_entry* entry = udev_enumerate_get_list_entry(scan.get()); entry;
       entry = udev_list_entry_get_next(entry)) {
    const char* syspath = udev_list_entry_get_name(entry);
    if (!syspath) continue;
    const UdevPtr<udev_device> raw(udev_device_new_from_syspath(context.get(), syspath));
    if (!raw) continue;
    if (std::optional<DeviceInfo> info = ProgrammerAt(ReadNode(raw.get()), vendor, product)) {
      found.push_back(std::move(*info));
    }
  }
  std::sort(found.begin(), found.end(),
            [](const DeviceInfo& a, const DeviceInfo& b) { return a.path < b.path; });
  found.erase(
      std::unique(found.begin(), found.end(),
                  [](const DeviceInfo& a, const DeviceInfo& b) { return a.path == b.path; }),
      found.end());
  return found;
}

}  // namespace tessaline::link
