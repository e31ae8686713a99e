// A gang download of the maximum image (130047 bytes: 254 blocks) into 1, 2, 4 and 8 simulated
// programmers at USB full-speed pace (one 64-byte report per 1 ms frame each way), each run
// whole: open, connect, download, close, device closed, as the download verb runs it: one round
// of the production line's engine (station/station.h) with its records.
//
// Counters: wall_ms and cpu_ms per round (CPU of the whole process: workers, receive threads and
// the simulator), cpu_pct_of_core, and wall_vs_one, the wall time against the run with one
// programmer (run first). The aim is wall_vs_one <= 1.1 with 8.
//
// build/bench/gang_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "bench/cpu_time.h"
#include "image/chip_model_table.h"
#include "sim/sim_backend.h"
#include "station/station.h"
#include "tests/hex_fixture.h"

namespace {

using namespace tessaline;

// The records go nowhere: the engine's work is what is measured.
class NoLog final : public station::UnitLog {
 public:
  station::LogWriteResult Append(std::string_view) override { return {}; }
};

// Wall time per round with one programmer, for the runs with more.
double g_wallOfOne = 0;

void BM_GangDownload(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const testing::TempDir dir;
  const station::StationImage image(
      testing::WriteBankSet(dir, "max", image::kLoadLimit),
      *image::ChipModelTable::At(*image::ChipModelTable::IndexOf("C8051F320")));
  NoLog log;
  link::sim::SimBackend backend;
  link::sim::Options options;
  options.reportDelay = std::chrono::milliseconds(1);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) paths.push_back(backend.Plug(options));
  station::StationOptions run;
  run.rounds.emplace();
  run.rounds->ports = paths;
  run.rounds->waitForFirst = false;

  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = std::chrono::steady_clock::now();
    const station::StationResult result = station::RunStation(backend, image, log, run, {});
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    if (result.counters.loaded != count) state.SkipWithError("a download failed");
  }
  const double rounds = static_cast<double>(state.iterations());
  const double wallPerRound = wall / rounds;
  if (count == 1) g_wallOfOne = wallPerRound;
  state.counters["programmers"] = static_cast<double>(count);
  state.counters["wall_ms"] = wallPerRound * 1e3;
  state.counters["cpu_ms"] = cpu / rounds * 1e3;
  state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
  if (g_wallOfOne > 0) state.counters["wall_vs_one"] = wallPerRound / g_wallOfOne;
}

BENCHMARK(BM_GangDownload)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
