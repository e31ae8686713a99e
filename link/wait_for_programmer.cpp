/*
 * Alternates a look with a sleep. WatchUntil checks for cancellation, hands the latest batch of
 * events to the caller's predicate, then blocks in WaitAny on the watcher and a cancel signal
 * together. WaitForProgrammer supplies a predicate that lists the attached devices. One deadline
 * fixed at entry spans all rounds, so a stream of unrelated events cannot stretch the wait.
 */
#include "link/wait_for_programmer.h"

#include <algorithm>
#include <vector>

#include "link/wait.h"

namespace tessaline::link {
namespace {

using Clock = std::chrono::steady_clock;

bool Attached(HidBackend& backend, const std::optional<std::string>& path) {
  const auto found = backend.enumerate();
  if (!path) return !found.empty();
  return std::any_of(found.begin(), found.end(),
                     [&](const DeviceInfo& d) { return d.path == *path; });
}

}  // namespace

WaitResult WatchUntil(DeviceWatcher& watcher, std::chrono::milliseconds limit,
                      std::stop_token cancel,
                      const std::function<bool(std::span<const DeviceEvent>)>& look) {
  // A negative limit becomes 0 and still gets one look; the upper bound keeps a huge limit from
  // overflowing the deadline.
  const auto deadline = Clock::now() + std::clamp(limit, std::chrono::milliseconds{0}, kNoLimit);
  WakeSignal cancelled;
  // Declared after the signal, so it is destroyed first and its callback cannot raise a dead
  // signal.
  const StopWake wake(cancel, cancelled);
  std::vector<DeviceEvent> events;
  for (;;) {
    if (cancel.stop_requested()) return {WaitOutcome::Cancelled};
    if (look(events)) return {WaitOutcome::Ready};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {WaitOutcome::TimedOut};
    const Waitable objects[] = {watcher.waitable(), cancelled.waitable()};
    const WaitAnyResult woken = WaitAny(objects, left);
    switch (woken.outcome) {
      case WaitAnyOutcome::Ready:
        break;
      case WaitAnyOutcome::TimedOut:
        return {WaitOutcome::TimedOut};
      case WaitAnyOutcome::Failed:
        return {WaitOutcome::Failed, woken.osError};
    }
    // A cancellation wakes the wait too; the check at the top of the loop then returns before
    // another look.
    events = watcher.takeEvents();
  }
}

WaitResult WaitForProgrammer(HidBackend& backend, DeviceWatcher& watcher,
                             std::chrono::milliseconds limit,
                             const std::optional<std::string>& path, std::stop_token cancel) {
  bool first = true;
  return WatchUntil(watcher, limit, std::move(cancel), [&](std::span<const DeviceEvent> events) {
    // Only an arrival is worth a look (a keyboard's too: the filter is the whole HID class).
    const bool arrival = std::any_of(events.begin(), events.end(), [](const DeviceEvent& e) {
      return e.kind == DeviceEventKind::Arrival;
    });
    const bool worthALook = first || arrival;
    first = false;
    return worthALook && Attached(backend, path);
  });
}

}  // namespace tessaline::link
