// The station under a production line's load: 8 simulated programmers at USB full-speed pace (one
// 64-byte report per 1 ms frame each way), each port refilled by an operator at random times: a
// programmer is plugged in after a random pause (0 to 1 s), loaded by the station with the
// maximum image (254 blocks), taken out as soon as the station has closed it, and the next one
// plugged in after another pause. For 60 s, with the unit log written to a real file.
//
// Prints:
//   units/hour    against the bound set by the transfer itself: every port busy all the time
//                 with the 2,544-frame download (ports x 3600 s / 2.544 s)
//   arrival->connect   time from a programmer's arrival (its hotplug event raised) to the
//                 station sending its connect command: p50, p99, max (goal: p99 under 50 ms)
//   unit time     from arrival to the device closed by the station, against the 2,544 frames
//   CPU per unit  the whole process's CPU time (station, workers, receive threads, simulator)
//                 divided by the units loaded
//
// build/bench/station_bench [--seconds S] [--ports N] [--seed N]   (not run by the tests)

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/cpu_time.h"
#include "image/chip_model_table.h"
#include "sim/sim_backend.h"
#include "station/station.h"
#include "tests/hex_fixture.h"

namespace {

using namespace tessaline;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kTransferFrames = 2544;  // the maximum image's download, 1 ms each

// When each unit (by serial) arrived and when the station sent its connect command.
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
    std::lock_guard lock(mutex_);
    done_[record.serial] = now;
    if (!record.loaded()) ++failed_;
  }

  std::vector<double> ArrivalToConnect() const {
    std::lock_guard lock(mutex_);
    std::vector<double> ms;
    for (const auto& [serial, at] : connecting_) {
      if (const auto it = arrived_.find(serial); it != arrived_.end()) {
        ms.push_back(Ms(at - it->second).count());
      }
    }
    return ms;
  }
  std::vector<double> UnitTimes() const {
    std::lock_guard lock(mutex_);
    std::vector<double> ms;
    for (const auto& [serial, at] : done_) {
      if (const auto it = arrived_.find(serial); it != arrived_.end()) {
        ms.push_back(Ms(at - it->second).count());
      }
    }
    return ms;
  }
  unsigned failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Clock::time_point> arrived_, connecting_, done_;
  unsigned failed_ = 0;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1));
  return values[index];
}

// One port of the hub: an operator plugs in a programmer, waits until the station is done with
// it, takes it out, and plugs in the next after a pause.
void Port(link::sim::SimBackend& backend, Timeline& timeline, unsigned port, unsigned seed,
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
    options.serial = "B" + std::to_string(serials++);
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

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  unsigned ports = 8, seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--ports") == 0) ports = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  ports = std::clamp(ports, 1u, static_cast<unsigned>(station::kMaxSlots));

  const testing::TempDir dir;
  const auto file = testing::WriteBankSet(dir, "max", image::kLoadLimit);
  const station::StationImage image(
      file, *image::ChipModelTable::At(*image::ChipModelTable::IndexOf("C8051F320")));
  auto opened = station::OpenUnitLog(dir.path() / "units.jsonl");
  if (!image.loadResult().ok() || image.empty() || !opened.log) {
    std::fprintf(stderr, "station_bench: cannot set up the image or the log\n");
    return 1;
  }

  link::sim::SimBackend backend;
  Timeline timeline;
  station::StationOptions options;
  options.observer = &timeline;
  std::stop_source stop;
  station::StationResult result;

  const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  {
    std::jthread station([&] {
      result = station::RunStation(backend, image, *opened.log, options, stop.get_token());
    });
    std::atomic<unsigned> serials{0};
    {
      std::vector<std::jthread> operators;
      for (unsigned p = 0; p < ports; ++p) {
        operators.emplace_back([&, p] { Port(backend, timeline, p, seed, end, serials); });
      }
    }
    stop.request_stop();
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;

  const unsigned loaded = result.counters.loaded;
  const double perHour = loaded * 3600.0 / wall;
  const double bound = ports * 3600.0 / (kTransferFrames / 1000.0);
  const auto latency = timeline.ArrivalToConnect();
  const auto unitTimes = timeline.UnitTimes();
  double busy = 0;
  for (const double ms : unitTimes) busy += ms;

  std::printf("station_bench: %u ports, %.1f s, maximum image (254 blocks) at 1 ms per report\n",
              ports, wall);
  std::printf("units loaded      %u (failed %u)\n", loaded, result.counters.failed);
  std::printf("units/hour        %.0f  (bound %.0f: %u ports x 3600 s / 2.544 s; %.1f %%)\n",
              perHour, bound, ports, 100.0 * perHour / bound);
  std::printf("ports busy        %.1f %% of the time (the rest: the operators' pauses)\n",
              100.0 * busy / 1000.0 / (ports * wall));
  std::printf("unit time         mean %.0f ms, p99 %.0f ms  (transfer alone: %.0f ms)\n",
              unitTimes.empty() ? 0.0 : busy / static_cast<double>(unitTimes.size()),
              Percentile(unitTimes, 99), kTransferFrames);
  std::printf(
      "arrival->connect  p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu units  "
      "(goal: p99 < 50 ms)\n",
      Percentile(latency, 50), Percentile(latency, 99), Percentile(latency, 100), latency.size());
  std::printf("CPU per unit      %.1f ms  (%.1f %% of one core over the run)\n",
              loaded ? cpu * 1000.0 / loaded : 0.0, 100.0 * cpu / wall);
  return result.counters.failed == 0 && timeline.failed() == 0 ? 0 : 1;
}
