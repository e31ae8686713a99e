#pragma once
// Waiting on hotplug events: for a programmer to be plugged in (a production line that runs one
// command per unit), or for whatever a caller looks for after each batch of events (the gang's
// next round). The watcher's events wake the wait; nothing is listed in between.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "core/os_error.h"
#include "link/hid_backend.h"

namespace tessaline::link {

enum class WaitOutcome : std::uint8_t {
  Ready,      // what was waited for is there
  TimedOut,   // the limit passed first
  Cancelled,  // the stop token was triggered
  Failed,     // the platform wait failed (`osError` says why): an error, not a timeout
};

struct WaitResult {
  WaitOutcome outcome = WaitOutcome::TimedOut;
  OsError osError{};
};

// The one wait for hotplug events or a cancellation. Calls `look` at once with no events, then
// again with each batch of events the watcher delivers, until it returns true, `limit` passes
// (kNoLimit: never), `cancel` is triggered or the wait fails. A cancellation requested before
// the first look ends the wait before it.
WaitResult WatchUntil(DeviceWatcher& watcher, std::chrono::milliseconds limit,
                      std::stop_token cancel,
                      const std::function<bool(std::span<const DeviceEvent>)>& look);

// Waits until a programmer (the one at `path`, when given) is attached; Ready at once when it is
// already. `watcher` must have been made before the first look, so that no arrival falls between
// the look and the wait. The attached devices are listed again only after an arrival.
WaitResult WaitForProgrammer(HidBackend& backend, DeviceWatcher& watcher,
                             std::chrono::milliseconds limit,
                             const std::optional<std::string>& path = {},
                             std::stop_token cancel = {});

}  // namespace tessaline::link
