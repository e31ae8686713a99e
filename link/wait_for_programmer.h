#pragma once
// Waiting for a programmer to be plugged in, for a production line that runs one command per
// unit: the hotplug watcher's arrivals wake the wait, the attached devices are listed only then.

#include <chrono>
#include <optional>
#include <string>

#include "link/hid_backend.h"

namespace tessaline::link {

enum class WaitOutcome : std::uint8_t {
  Attached,   // a programmer (the one at `path`, when given) is attached
  TimedOut,   // the limit passed first
  Cancelled,  // `cancel` became ready
};

// Returns at once when a programmer is attached already. `watcher` must have been made before
// the first look, so that no arrival falls between the look and the wait. `cancel`, if valid,
// ends the wait when it becomes ready (a signal's wake signal).
WaitOutcome WaitForProgrammer(HidBackend& backend, DeviceWatcher& watcher,
                              std::chrono::milliseconds limit,
                              const std::optional<std::string>& path = {}, Waitable cancel = {});

}  // namespace tessaline::link
