#pragma once
// The Linux hotplug watcher: a libudev monitor on the hidraw subsystem. One arrival and one
// removal per HID device (any HID device: the caller decides what it means), each carrying the
// device node ("/dev/hidraw3"), the same path enumeration reports.

#include <memory>

#include "link/hid_backend.h"

namespace tessaline::link {

// Null if libudev cannot give us a monitor at all.
std::unique_ptr<DeviceWatcher> MakeUdevWatcher();

}  // namespace tessaline::link
