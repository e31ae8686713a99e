#include "protocol/gang_roster.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace tessaline::protocol {
namespace {

using Clock = std::chrono::steady_clock;

bool IsFresh(const RosterLook& look, const std::string& path) {
  return std::any_of(look.fresh.begin(), look.fresh.end(),
                     [&](const link::DeviceInfo& d) { return d.path == path; });
}

bool Met(const RosterLook& look, const GangWant& want) {
  if (want.paths.empty()) return !look.fresh.empty() && look.fresh.size() >= want.count;
  return std::all_of(want.paths.begin(), want.paths.end(),
                     [&](const std::string& p) { return IsFresh(look, p); });
}

// Sleeps until the watcher or `cancelFd` is readable or `deadline` passes.
enum class Woken : std::uint8_t { Event, Deadline, Cancel };
Woken Sleep(const link::DeviceWatcher& watcher, int cancelFd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Woken::Deadline;
    pollfd fds[2] = {{watcher.fd(), POLLIN, 0}, {cancelFd, POLLIN, 0}};
    const int timeout = static_cast<int>(std::min<long long>(left.count(), 0x7fffffff));
    const int r = ::poll(fds, cancelFd >= 0 ? 2 : 1, timeout);
    if (r < 0 && errno != EINTR) return Woken::Deadline;
    if (r <= 0) continue;
    if (cancelFd >= 0 && fds[1].revents != 0) return Woken::Cancel;
    if (fds[0].revents != 0) return Woken::Event;
  }
}

}  // namespace

void GangRoster::MarkSpent(std::span<const std::string> paths) {
  spent_.insert(paths.begin(), paths.end());
}

void GangRoster::Apply(std::span<const link::DeviceEvent> events) {
  for (const link::DeviceEvent& e : events) {
    if (e.kind == link::DeviceEventKind::Removal) spent_.erase(e.path);
  }
}

RosterLook GangRoster::Look(link::HidBackend& backend) {
  RosterLook look;
  const std::vector<link::DeviceInfo> attached = backend.enumerate();
  std::erase_if(spent_, [&](const std::string& path) {
    return std::none_of(attached.begin(), attached.end(),
                        [&](const link::DeviceInfo& d) { return d.path == path; });
  });
  for (const link::DeviceInfo& d : attached) {
    if (spent_.contains(d.path)) {
      look.spent.push_back(d.path);
    } else {
      look.fresh.push_back(d);
    }
  }
  return look;
}

GangWaitResult WaitForGang(link::HidBackend& backend, link::DeviceWatcher& watcher,
                           GangRoster& roster, const GangWant& want,
                           std::chrono::milliseconds limit, int cancelFd,
                           const std::function<void(const RosterLook&)>& onLook) {
  const auto deadline =
      Clock::now() + std::clamp<std::chrono::milliseconds>(limit, {}, kWaitWithoutLimit);
  GangWaitResult result;
  for (;;) {
    roster.Apply(watcher.takeEvents());
    result.last = roster.Look(backend);
    if (onLook) onLook(result.last);
    if (Met(result.last, want)) {
      if (want.paths.empty()) {
        for (const link::DeviceInfo& d : result.last.fresh) result.paths.push_back(d.path);
      } else {
        result.paths = want.paths;
      }
      roster.MarkSpent(result.paths);
      result.outcome = GangWaitOutcome::Ready;
      return result;
    }
    switch (Sleep(watcher, cancelFd, deadline)) {
      case Woken::Event:
        break;
      case Woken::Deadline:
        result.outcome = GangWaitOutcome::TimedOut;
        return result;
      case Woken::Cancel:
        result.outcome = GangWaitOutcome::Cancelled;
        return result;
    }
  }
}

}  // namespace tessaline::protocol
