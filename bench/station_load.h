#pragma once
// A production line's load on the station, for the benchmarks (station_bench, records_bench):
// N simulated programmers at USB full-speed pace (one 64-byte report per 1 ms frame each way),
// each port refilled by an operator at random times: a programmer is plugged in after a random
// pause (0 to 1 s), loaded by the station, taken out as soon as the station has closed it, and
// the next one plugged in after another pause. The same seed gives the same pauses.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/cpu_time.h"
#include "sim/sim_backend.h"
#include "station/station.h"

namespace tessaline::bench {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1));
  return values[index];
}

// When each unit (by serial) arrived, when the station sent its connect command, and when its
// record was in the log (by unit id, on the system clock: the server's clock for its rows).
class Timeline final : public station::StationObserver {
 public:
  void Arrived(const std::string& serial, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    arrived_[serial] = at;
  }
  void SlotChanged(std::size_t, const station::SlotView& view) override {
    if (view.state != station::SlotState::Loading ||
        view.progress.step != protocol::SessionStep::Connect) {
      return;
    }
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    connecting_.emplace(view.serial, now);
  }
  void UnitDone(const station::UnitRecord& record, const station::Counters&) override {
    const auto now = Clock::now();
    const double epoch =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard lock(mutex_);
    done_[record.serial] = now;
    logged_[record.unitId] = epoch;
    if (!record.loaded()) ++failed_;
  }

  std::vector<double> ArrivalToConnect() const { return Since(connecting_); }
  std::vector<double> UnitTimes() const { return Since(done_); }
  // unit id -> when its record was in the log, seconds since the epoch.
  std::map<std::string, double> Logged() const {
    std::lock_guard lock(mutex_);
    return logged_;
  }
  unsigned failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  std::vector<double> Since(const std::map<std::string, Clock::time_point>& at) const {
    std::lock_guard lock(mutex_);
    std::vector<double> ms;
    for (const auto& [serial, when] : at) {
      if (const auto it = arrived_.find(serial); it != arrived_.end()) {
        ms.push_back(Ms(when - it->second).count());
      }
    }
    return ms;
  }

  mutable std::mutex mutex_;
  std::map<std::string, Clock::time_point> arrived_, connecting_, done_;
  std::map<std::string, double> logged_;
  unsigned failed_ = 0;
};

// One port of the hub: an operator plugs in a programmer, waits until the station is done with
// it, takes it out, and plugs in the next after a pause.
inline void Port(link::sim::SimBackend& backend, Timeline& timeline, unsigned port, unsigned seed,
                 Clock::time_point end, std::atomic<unsigned>& serials) {
  std::uint64_t state = seed * 7919u + port * 104729u + 1;
  const auto pause = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return std::chrono::milliseconds((state >> 33) % 1000);
  };
  for (;;) {
    std::this_thread::sleep_for(pause());
    if (Clock::now() >= end) return;
    link::sim::Options options;
    options.reportDelay = std::chrono::milliseconds(1);
    options.serial = std::to_string(serials++);
    options.serial.insert(0, 1, 'B');
    timeline.Arrived(options.serial, Clock::now());
    const std::string path = backend.Plug(options);
    for (;;) {
      const std::uint64_t seen = backend.HostActivity();
      if (backend.ReleasedAt(path)) break;
      backend.WaitForHost(seen, Clock::now() + std::chrono::seconds(1), {});
    }
    backend.Unplug(path);
  }
}

struct LoadRun {
  station::StationResult result;
  double wallSeconds = 0;
  double cpuSeconds = 0;  // the whole process's
};

// Runs the station on `log` for `seconds` under the load of `ports` operators.
inline LoadRun RunLoad(const station::StationImage& image, station::UnitLog& log,
                       Timeline& timeline, unsigned ports, int seconds, unsigned seed) {
  link::sim::SimBackend backend;
  station::StationOptions options;
  options.observer = &timeline;
  std::stop_source stop;
  LoadRun run;
  const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  {
    std::jthread station(
        [&] { run.result = station::RunStation(backend, image, log, options, stop.get_token()); });
    std::atomic<unsigned> serials{0};
    {
      std::vector<std::jthread> operators;
      for (unsigned p = 0; p < ports; ++p) {
        operators.emplace_back([&, p] { Port(backend, timeline, p, seed, end, serials); });
      }
    }
    stop.request_stop();
  }
  run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  return run;
}

}  // namespace tessaline::bench
