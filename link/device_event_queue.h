#pragma once
// The hotplug events that a watcher's thread has found and its reader has not taken yet, behind
// the watcher's waitable() and takeEvents(): the wake signal is raised while any are pending.
// Thread-safe.

#include <mutex>
#include <utility>
#include <vector>

#include "link/hid_backend.h"
#include "link/wait.h"

namespace tessaline::link {

class DeviceEventQueue {
 public:
  void Push(std::vector<DeviceEvent> events) {
    if (events.empty()) return;
    std::lock_guard lock(mutex_);
    events_.insert(events_.end(), std::make_move_iterator(events.begin()),
                   std::make_move_iterator(events.end()));
    pending_.Raise();
  }
  void Push(DeviceEvent event) { Push(std::vector<DeviceEvent>{std::move(event)}); }

  // The pending events, oldest first; clears the signal.
  std::vector<DeviceEvent> Take() {
    std::lock_guard lock(mutex_);
    pending_.Clear();
    return std::exchange(events_, {});
  }

  Waitable waitable() const { return pending_.waitable(); }

 private:
  std::mutex mutex_;
  std::vector<DeviceEvent> events_;
  WakeSignal pending_;
};

}  // namespace tessaline::link
