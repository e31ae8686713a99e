/*
 * Decides which attached programmers a round may take and waits until enough are there. On each
 * call from the watcher, the wait first applies the hotplug events to the spent set, then lists
 * the devices, and tests that look against what is wanted. A successful wait marks its programmers
 * spent, which keeps them out of the next round until they are removed.
 */
#include "protocol/gang_roster.h"

#include <algorithm>

namespace tessaline::protocol {
namespace {

bool IsFresh(const RosterLook& look, const std::string& path) {
  return std::any_of(look.fresh.begin(), look.fresh.end(),
                     [&](const link::DeviceInfo& d) { return d.path == path; });
}

bool Met(const RosterLook& look, const GangWant& want) {
  // With a count of 3, two fresh programmers keep the wait going and four end it. The separate
  // emptiness test stops a count of 0 from being met with nothing fresh.
  if (want.paths.empty()) return !look.fresh.empty() && look.fresh.size() >= want.count;
  return std::all_of(want.paths.begin(), want.paths.end(),
                     [&](const std::string& p) { return IsFresh(look, p); });
}

}  // namespace

void GangRoster::MarkSpent(std::span<const std::string> paths) {
  spent_.insert(paths.begin(), paths.end());
}

void GangRoster::Apply(std::span<const link::DeviceEvent> events) {
  for (const link::DeviceEvent& e : events) {
    // Needed besides the clean-up in Look: a programmer removed and plugged in again between two
    // looks is attached both times, so only its removal event shows the change.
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
                           std::chrono::milliseconds limit, std::stop_token cancel,
                           const std::function<void(const RosterLook&)>& onLook) {
  GangWaitResult result;
  const link::WaitResult waited = link::WatchUntil(watcher, limit, std::move(cancel),
                                                   [&](std::span<const link::DeviceEvent> events) {
                                                     // Events go first, so that a path freed by a removal
                                                     // already counts as fresh in the look that follows.
                                                     roster.Apply(events);
                                                     result.last = roster.Look(backend);
                                                     if (onLook) onLook(result.last);
                                                     return Met(result.last, want);
                                                   });
  result.outcome = waited.outcome;
  result.osError = waited.osError;
  if (result.outcome == link::WaitOutcome::Ready) {
    if (want.paths.empty()) {
      for (const link::DeviceInfo& d : result.last.fresh) result.paths.push_back(d.path);
    } else {
      result.paths = want.paths;
    }
    // Marked before the round runs, so a programmer whose session then fails is spent as well. A
    // wait that ends in any other way marks nothing.
    roster.MarkSpent(result.paths);
  }
  return result;
}

}  // namespace tessaline::protocol
