#include "protocol/gang_roster.h"

#include <algorithm>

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

// Sleeps until the watcher or `cancel` is ready or `deadline` passes.
enum class Woken : std::uint8_t { Event, Deadline, Cancel };
Woken Sleep(const link::DeviceWatcher& watcher, link::Waitable cancel, Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return Woken::Deadline;
  const link::Waitable objects[] = {cancel, watcher.waitable()};
  const link::WaitAnyResult r = link::WaitAny(objects, left);
  if (r.outcome != link::WaitAnyOutcome::Ready) return Woken::Deadline;
  return r.index == 0 ? Woken::Cancel : Woken::Event;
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
                           std::chrono::milliseconds limit, link::Waitable cancel,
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
    switch (Sleep(watcher, cancel, deadline)) {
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
