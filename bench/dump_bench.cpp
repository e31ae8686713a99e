// Time to write the raw and parsed dumps of a full OUT history (65535 reports of 58 data bytes).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "diag/report_dump.h"

namespace {

using tessaline::diag::WriteParsedDump;
using tessaline::diag::WriteRawDump;
using tessaline::link::ReportRecord;

std::vector<ReportRecord> FullHistory() {
  std::vector<ReportRecord> history(65535);
  for (std::size_t r = 0; r < history.size(); ++r) {
    // Bytes 0 and 1 are the same in every record; the 58 data bytes start at index 2, so the last
    // one lands at index 59.
    history[r][0] = 2;
    history[r][1] = 58;
    // The cast keeps the low eight bits: record 250 at i = 10 holds 260 - 256 = 4. Neighbouring
    // records therefore differ, and the pattern repeats every 256 records.
    for (std::size_t i = 0; i < 58; ++i) history[r][2 + i] = static_cast<std::uint8_t>(r + i);
  }
  return history;
}

// The process id keeps simultaneous runs apart. Within one run both benchmarks get the same path,
// so each removes its file when done.
std::filesystem::path Scratch() {
  return std::filesystem::temp_directory_path() /
         ("tessaline-bench-" + std::to_string(::getpid()) + ".txt");
}

void BM_RawDump(benchmark::State& state) {
  // Built before the loop, so filling the records is not timed.
  const auto history = FullHistory();
  const auto file = Scratch();
  for (auto _ : state) {
    if (!WriteRawDump(history, file).ok()) state.SkipWithError("dump failed");
  }
  // The size is that of the file left after the last iteration, counted once per iteration; it
  // must be read before the file is removed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_RawDump)->Unit(benchmark::kMillisecond);

void BM_ParsedDump(benchmark::State& state) {
  const auto history = FullHistory();
  const auto file = Scratch();
  for (auto _ : state) {
    if (!WriteParsedDump(history, file).ok()) state.SkipWithError("dump failed");
  }
  // Counts bytes of parsed text written, not of history read, so the rate is not directly
  // comparable with the raw dump's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_ParsedDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
