#pragma once
// A hotplug watcher for where the system gives no notification: a thread of its own lists the
// present devices every `period` and reports what arrived and what left since the last look. The
// Windows backend falls back to it when it cannot register for device notifications.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/hid_backend.h"

namespace tessaline::link {

// The paths of the present devices, in any order.
using DeviceLister = std::function<std::vector<std::string>()>;

// `list` runs on the watcher's thread: once before this returns (what is present then is not an
// arrival), then every `period`. The thread is stopped and joined by the watcher's destructor,
// at once, not at the end of a period.
std::unique_ptr<DeviceWatcher> MakePollingWatcher(DeviceLister list,
                                                  std::chrono::milliseconds period);

}  // namespace tessaline::link
