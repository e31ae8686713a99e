#pragma once
// Which programmers the next round of a gang download takes, and the wait for them.
//
// A programmer that took part in a round is spent until it is removed. Plugged in again, or
// replaced by another one, it is fresh, even when the new one gets the old path (hidraw and the
// simulator both hand out the lowest free number). The wait follows hotplug events: the attached
// programmers are listed again only when an event came.

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/os_error.h"
#include "link/hid_backend.h"
#include "link/wait_for_programmer.h"

namespace tessaline::protocol {

// The attached programmers as the next round sees them, in enumeration order.
struct RosterLook {
  std::vector<link::DeviceInfo> fresh;  // not used since they were plugged in
  std::vector<std::string> spent;       // used in a round and still attached
};

class GangRoster {
 public:
  // These took part in a round: spent until their removal.
  void MarkSpent(std::span<const std::string> paths);
  // A removal makes its path fresh again; nothing else changes the roster.
  void Apply(std::span<const link::DeviceEvent> events);
  // Lists the attached programmers. A spent path that is no longer attached is forgotten too (its
  // removal may have come before the watcher existed).
  RosterLook Look(link::HidBackend& backend);

 private:
  std::set<std::string> spent_;
};

// What a round waits for: these paths, each attached and fresh; or, when `paths` is empty, at
// least `count` fresh programmers (the round then takes every fresh one).
struct GangWant {
  std::vector<std::string> paths;
  std::size_t count = 1;
};

struct GangWaitResult {
  link::WaitOutcome outcome = link::WaitOutcome::TimedOut;
  OsError osError{};               // Failed: why the wait failed
  std::vector<std::string> paths;  // Ready: the programmers of the round, in enumeration order
                                   // (or as wanted); they are marked spent
  RosterLook last;                 // what was attached at the end
};

// Waits (link::WatchUntil) until `want` is met, `limit` passes (link::kNoLimit: never) or
// `cancel` is triggered. Returns at once when it is met already. `watcher` must exist before the
// programmers of earlier rounds were opened, so that no removal is missed. `onLook` is told each
// new look at the attached programmers (to show the operator what is missing).
GangWaitResult WaitForGang(link::HidBackend& backend, link::DeviceWatcher& watcher,
                           GangRoster& roster, const GangWant& want,
                           std::chrono::milliseconds limit, std::stop_token cancel = {},
                           const std::function<void(const RosterLook&)>& onLook = {});

}  // namespace tessaline::protocol
