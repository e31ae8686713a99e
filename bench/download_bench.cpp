// A maximum-size download (130047 bytes: 254 blocks) against the simulated programmer.
//
//   DownloadNoDelay   the simulator answers at once: the host's own time per block (framing,
//                     writes, the hand-over from the receive thread, the wait).
//   DownloadTimed     one 64-byte report per 1 ms frame each way (USB full speed): wall time
//                     against the bound the timing model sets (every report of a payload takes
//                     a frame and its answer one more: 2 + 2 + 254 x 10 = 2544 frames), and the
//                     CPU time the whole process used meanwhile, as a share of one core.
//
// build/bench/download_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "bench/cpu_time.h"
#include "link/discovery.h"
#include "protocol/download.h"
#include "protocol/wire_format.h"
#include "sim/sim_backend.h"

namespace {

using namespace tessaline;

constexpr std::uint32_t kMaxLength = 130047;

// Frames the timing model needs for a download of `length` bytes: each payload's reports, then
// one for its answer.
std::uint64_t BoundFrames(std::uint32_t length) {
  std::uint64_t frames = (1 + 1) + (1 + 1);  // begin, header
  for (const auto& block : protocol::PlanBlocks(length)) frames += (block.size + 57) / 58 + 1;
  return frames;
}

void Download(benchmark::State& state, std::chrono::microseconds reportDelay) {
  std::vector<std::uint8_t> buffer(0x20000);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 31);
  link::sim::SimBackend backend;
  link::sim::Options options;
  options.reportDelay = reportDelay;
  backend.Plug(options);
  auto connected = link::ConnectDevice(backend);
  auto& programmer = *connected.programmer;

  const auto blocks = protocol::PlanBlocks(kMaxLength).size();
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = std::chrono::steady_clock::now();
    const auto result = protocol::DownloadImage(programmer, buffer, kMaxLength, 0x17);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    if (!result.ok()) state.SkipWithError("download failed");
    programmer.ClearOutReports();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["us_per_block"] = wall / n / static_cast<double>(blocks) * 1e6;
  state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
  if (reportDelay.count() > 0) {
    const double bound = static_cast<double>(BoundFrames(kMaxLength)) *
                         std::chrono::duration<double>(reportDelay).count();
    state.counters["bound_ms"] = bound * 1e3;
    state.counters["wall_ms"] = wall / n * 1e3;
    state.counters["over_bound_pct"] = 100.0 * (wall / n - bound) / bound;
  }
}

void DownloadNoDelay(benchmark::State& state) { Download(state, {}); }
void DownloadTimed(benchmark::State& state) { Download(state, std::chrono::milliseconds(1)); }

BENCHMARK(DownloadNoDelay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DownloadTimed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
