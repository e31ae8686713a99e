#pragma once
// Helpers shared by the tests that talk to a programmer: the image buffer as an image set holds
// it, the reports a payload must become on the wire (written out from the wire layout alone,
// independent of the link's framing), simulated programmers with faults, and the hotplug events
// pending on a watcher.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "link/hid_backend.h"
#include "link/hid_types.h"
#include "link/wait.h"
#include "sim/sim_backend.h"
#include "tests/hex_fixture.h"

namespace tessaline::testing {

using Bytes = std::vector<std::uint8_t>;

// The 128 KiB buffer as the image set holds it: a recognisable byte everywhere, so that a byte
// taken from the wrong place shows.
inline Bytes ImageBuffer() {
  Bytes b(0x20000);
  for (std::uint32_t i = 0; i < b.size(); ++i) b[i] = PatternByte(i);
  return b;
}

// The 61-byte output reports one payload must become: id 2, count, up to 58 data bytes, zero
// padding.
inline std::vector<Bytes> Frame(std::span<const std::uint8_t> payload) {
  std::vector<Bytes> reports;
  for (std::size_t offset = 0; offset < payload.size(); offset += 58) {
    const std::size_t n = std::min<std::size_t>(58, payload.size() - offset);
    Bytes report(61, 0);
    report[0] = 2;
    report[1] = static_cast<std::uint8_t>(n);
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(offset), n, report.begin() + 2);
    reports.push_back(std::move(report));
  }
  return reports;
}

// The same reports as the OUT history keeps them: 64-byte records, the last three bytes zero.
inline void AppendRecords(std::vector<link::ReportRecord>& out,
                          std::span<const std::uint8_t> payload) {
  for (const Bytes& report : Frame(payload)) {
    link::ReportRecord record{};
    std::copy(report.begin(), report.end(), record.begin());
    out.push_back(record);
  }
}

// A simulated programmer with these faults.
inline link::sim::Options WithFaults(std::vector<link::sim::Fault> faults,
                                     std::chrono::microseconds reportDelay = {}) {
  link::sim::Options options;
  options.faults = std::move(faults);
  options.reportDelay = reportDelay;
  return options;
}

// Waits at most `limit` for `watcher` to have events pending; true when it may have.
inline bool EventsPending(const link::DeviceWatcher& watcher, std::chrono::milliseconds limit) {
  const link::Waitable objects[] = {watcher.waitable()};
  return link::WaitAny(objects, limit).outcome == link::WaitAnyOutcome::Ready;
}

// Every event pending on `watcher`, without waiting for more.
inline std::vector<link::DeviceEvent> DrainEvents(link::DeviceWatcher& watcher) {
  std::vector<link::DeviceEvent> events;
  while (EventsPending(watcher, std::chrono::milliseconds(0))) {
    auto more = watcher.takeEvents();
    if (more.empty()) break;
    events.insert(events.end(), more.begin(), more.end());
  }
  return events;
}

}  // namespace tessaline::testing
