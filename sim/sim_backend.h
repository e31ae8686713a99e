#pragma once
// SimBackend: simulated programmers (sim_programmer.h) behind the HidBackend interface, plugged
// and unplugged on demand, with hotplug events like a real bus.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "link/hid_backend.h"
#include "sim/sim_programmer.h"

namespace tessaline::link::sim {

class SimBackend final : public HidBackend {
 public:
  SimBackend();
  ~SimBackend() override;

  // Attaches a programmer and raises an arrival; returns its path ("sim:0", "sim:1", ...: the
  // lowest number not in use, so a programmer plugged in again gets its old path back).
  std::string Plug(Options options = {});
  // Detaches it and raises a removal; every call on an open connection to it returns
  // DeviceGone from then on, and a read waiting on it ends at once. Unknown paths are ignored.
  void Unplug(const std::string& path);
  // Another program takes (true) or lets go of (false) the programmer at `path`: while it holds
  // it, opening it fails with InUse. A programmer open already is held by its open (a second
  // open fails with InUse, as the exclusive hold of a real node does).
  void SetHeldElsewhere(const std::string& path, bool held);
  // Raises an arrival or removal of an unrelated HID device (a keyboard).
  void RaiseUnrelated(DeviceEventKind kind);
  // What the programmer at `path` received (also after it was unplugged; the latest one plugged
  // in at that path). Empty for a path never used.
  Received ReceivedBy(const std::string& path) const;

  // The host's use of the programmer at `path` (the one attached there now): when it has tried to
  // open it at least once and uses no connection to it any more (closed, or only held: see
  // HidConnection::HoldOnly), the moment the last one was let go (or the failed open); null while
  // it is in use, never tried, or not attached.
  std::optional<std::chrono::steady_clock::time_point> ReleasedAt(const std::string& path) const;
  // A number that grows whenever the host opens, fails to open or closes a connection to any
  // programmer; WaitForHost waits until it differs from `seen`, `until` passes or `stop`.
  std::uint64_t HostActivity() const;
  void WaitForHost(std::uint64_t seen, std::chrono::steady_clock::time_point until,
                   std::stop_token stop) const;

  // Runs `work` on a thread of this backend, stopped and joined before the programmers go: for
  // whatever plugs and unplugs programmers over time (sim_arrivals.h). Once per backend.
  void RunBeside(std::function<void(std::stop_token)> work);
  // The work given to RunBeside has returned.
  bool BesideDone() const;

  std::vector<DeviceInfo> enumerate() override;
  std::unique_ptr<HidConnection> open(const std::string& path, HidStatus& status) override;
  std::unique_ptr<DeviceWatcher> watch() override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  std::jthread beside_;  // last: stopped and joined before the programmers go
};

}  // namespace tessaline::link::sim
