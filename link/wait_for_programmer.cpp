#include "link/wait_for_programmer.h"

#include <algorithm>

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

WaitOutcome WaitForProgrammer(HidBackend& backend, DeviceWatcher& watcher,
                              std::chrono::milliseconds limit,
                              const std::optional<std::string>& path, Waitable cancel) {
  const auto deadline =
      Clock::now() + std::clamp<std::chrono::milliseconds>(limit, {}, std::chrono::hours(24 * 365));
  for (;;) {
    if (Attached(backend, path)) return WaitOutcome::Attached;

    // Sleep until an event, the cancellation or the deadline; only an arrival is worth a look.
    bool arrived = false;
    while (!arrived) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return WaitOutcome::TimedOut;
      const Waitable objects[] = {cancel, watcher.waitable()};
      const WaitAnyResult r = WaitAny(objects, left);
      if (r.outcome == WaitAnyOutcome::Failed) return WaitOutcome::TimedOut;
      if (r.outcome == WaitAnyOutcome::TimedOut) continue;
      if (r.index == 0) return WaitOutcome::Cancelled;
      for (const DeviceEvent& e : watcher.takeEvents()) {
        arrived = arrived || e.kind == DeviceEventKind::Arrival;
      }
    }
  }
}

}  // namespace tessaline::link
