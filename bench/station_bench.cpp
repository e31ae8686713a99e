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
//   while plugged units/hour were every port's units back to back (no operator's pause): the
//                 ports x 3600 s / mean unit time, against the bound
//   CPU per unit  the whole process's CPU time (station, workers, receive threads, simulator)
//                 divided by the units loaded
//
// build/bench/station_bench [--seconds S] [--ports N] [--seed N]   (not run by the tests)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/station_load.h"
#include "image/chip_model_table.h"
#include "tests/hex_fixture.h"

namespace {

using namespace tessaline;
using bench::Percentile;

constexpr double kTransferFrames = 2544;  // the maximum image's download, 1 ms each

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

  bench::Timeline timeline;
  const bench::LoadRun run = bench::RunLoad(image, *opened.log, timeline, ports, seconds, seed);
  const station::StationResult& result = run.result;
  const double wall = run.wallSeconds;
  const double cpu = run.cpuSeconds;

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
  const double meanUnit = unitTimes.empty() ? 0.0 : busy / static_cast<double>(unitTimes.size());
  std::printf("unit time         mean %.0f ms, p99 %.0f ms  (transfer alone: %.0f ms)\n", meanUnit,
              Percentile(unitTimes, 99), kTransferFrames);
  const double perHourPlugged = meanUnit > 0 ? ports * 3600.0 / (meanUnit / 1000.0) : 0.0;
  std::printf(
      "while plugged     %.0f units/hour  (%.3f of the bound: units back to back on every port)\n",
      perHourPlugged, perHourPlugged / bound);
  std::printf(
      "arrival->connect  p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu units  "
      "(goal: p99 < 50 ms)\n",
      Percentile(latency, 50), Percentile(latency, 99), Percentile(latency, 100), latency.size());
  std::printf("CPU per unit      %.1f ms  (%.1f %% of one core over the run)\n",
              loaded ? cpu * 1000.0 / loaded : 0.0, 100.0 * cpu / wall);
  return result.counters.failed == 0 && timeline.failed() == 0 ? 0 : 1;
}
