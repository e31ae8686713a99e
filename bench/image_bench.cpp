// Loading a maximum-size bank set (x.hex, x.he1, x.he2, x.he3 in 16-byte records up to the load
// limit, about 350 KB of text) and its checksum, as Browse and `tessaline-cli info` do.
// Goal: well under a millisecond of CPU for the whole of it.

#include <benchmark/benchmark.h>

#include <memory>

#include "image/hex_reader.h"
#include "image/image_checksum.h"
#include "image/image_set.h"
#include "tests/hex_fixture.h"

namespace {

using namespace tessaline::image;
namespace fixture = tessaline::testing;

void BM_LoadImageSetAndChecksum(benchmark::State& state) {
  const fixture::TempDir dir;
  const auto path = fixture::WriteBankSet(dir, "x", kLoadLimit);
  const auto image = std::make_unique<FirmwareImage>();
  for (auto _ : state) {
    const ImageSetResult r = LoadImageSet(*image, path);
    if (!r.ok() || r.length != 130032) state.SkipWithError("the set did not load as expected");
    benchmark::DoNotOptimize(r.checksum);
  }
  state.SetBytesProcessed(state.iterations() * 130032);
}
BENCHMARK(BM_LoadImageSetAndChecksum)->Unit(benchmark::kMicrosecond);

// The parsing alone, from memory: the share of the above that is not file I/O.
void BM_ParseMaximumTextFromMemory(benchmark::State& state) {
  std::string text;
  for (const fixture::BankFile& f : fixture::kBankFiles) {
    if (f.offset == 0) text += fixture::PatternRecords(f.from, f.to, f.offset);
  }
  text += fixture::kEofRecord;
  const auto image = std::make_unique<FirmwareImage>();
  for (auto _ : state) {
    image->Reset();
    benchmark::DoNotOptimize(LoadHexText(*image, text, "x.hex"));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseMaximumTextFromMemory)->Unit(benchmark::kMicrosecond);

void BM_ImageChecksum(benchmark::State& state) {
  const auto image = std::make_unique<FirmwareImage>();
  image->Reset();
  image->length = kLoadLimit - 1;
  for (auto _ : state) benchmark::DoNotOptimize(ImageChecksum(*image));
  state.SetBytesProcessed(state.iterations() * (kLoadLimit - 1));
}
BENCHMARK(BM_ImageChecksum)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
