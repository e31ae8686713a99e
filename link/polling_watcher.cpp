/*
 * Turns repeated listings of the present devices into arrival and removal events. The constructor
 * takes a first listing as the baseline, then a thread compares each later listing with the one
 * before it. Differences go through events_, which the caller's side reads with waitable and
 * takeEvents.
 */
#include "link/polling_watcher.h"

#include <algorithm>
#include <stop_token>
#include <thread>

#include "link/device_event_queue.h"

namespace tessaline::link {
namespace {

class PollingWatcher final : public DeviceWatcher {
 public:
  PollingWatcher(DeviceLister list, std::chrono::milliseconds period)
      : list_(std::move(list)), period_(period), known_(Sorted(list_())) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  }

  Waitable waitable() const override { return events_.waitable(); }
  std::vector<DeviceEvent> takeEvents() override { return events_.Take(); }

 private:
  // Sorting is what lets Run use binary_search; dropping duplicates keeps a path listed twice from
  // giving two events.
  static std::vector<std::string> Sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
  }

  void Run(std::stop_token stop) {
    WakeSignal stopped;
    const StopWake wake(stop, stopped);
    const Waitable objects[] = {stopped.waitable()};
    while (!stop.stop_requested()) {
      // Only the stop request ends this wait early; a failed wait is taken as a period gone by.
      if (WaitAny(objects, period_).outcome == WaitAnyOutcome::Ready) break;
      std::vector<std::string> now = Sorted(list_());
      std::vector<DeviceEvent> found;
      // With known_ {a, b} and now {b, c}, this pushes Arrival c, then Removal a. A path that goes
      // and returns between two listings gives no event.
      for (const std::string& p : now) {
        if (!std::binary_search(known_.begin(), known_.end(), p)) {
          found.push_back({DeviceEventKind::Arrival, p});
        }
      }
      for (const std::string& p : known_) {
        if (!std::binary_search(now.begin(), now.end(), p)) {
          found.push_back({DeviceEventKind::Removal, p});
        }
      }
      known_ = std::move(now);
      events_.Push(std::move(found));
    }
  }

  // Declared before known_, whose initialiser already calls it.
  const DeviceLister list_;
  const std::chrono::milliseconds period_;
  std::vector<std::string> known_;  // the watcher thread's own once it runs
  DeviceEventQueue events_;
  std::jthread thread_;  // declared last: stopped and joined before the members above go
};

}  // namespace

std::unique_ptr<DeviceWatcher> MakePollingWatcher(DeviceLister list,
                                                  std::chrono::milliseconds period) {
  return std::make_unique<PollingWatcher>(std::move(list), period);
}

}  // namespace tessaline::link
