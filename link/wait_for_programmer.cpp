#include "link/wait_for_programmer.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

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
                              const std::optional<std::string>& path, int cancelFd) {
  const auto deadline =
      Clock::now() + std::clamp<std::chrono::milliseconds>(limit, {}, std::chrono::hours(24 * 365));
  for (;;) {
    if (Attached(backend, path)) return WaitOutcome::Attached;

    // Sleep until an event, the cancel fd or the deadline; only an arrival is worth a look.
    bool arrived = false;
    while (!arrived) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return WaitOutcome::TimedOut;
      pollfd fds[2] = {{watcher.fd(), POLLIN, 0}, {cancelFd, POLLIN, 0}};
      const int timeout = static_cast<int>(std::min<long long>(left.count(), 0x7fffffff));
      const int r = ::poll(fds, cancelFd >= 0 ? 2 : 1, timeout);
      if (r < 0 && errno != EINTR) return WaitOutcome::TimedOut;
      if (r <= 0) continue;
      if (cancelFd >= 0 && fds[1].revents != 0) return WaitOutcome::Cancelled;
      for (const DeviceEvent& e : watcher.takeEvents()) {
        arrived = arrived || e.kind == DeviceEventKind::Arrival;
      }
    }
  }
}

}  // namespace tessaline::link
