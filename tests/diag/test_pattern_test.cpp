// The test pattern's payloads and progress positions, and its limits.

#include "diag/test_pattern.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tessaline::diag {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What one run handed to its two callbacks, each list in call order.
struct PatternRun {
  std::vector<Bytes> payloads;
  std::vector<std::uint32_t> positions;
};

PatternRun RunOf(std::uint32_t bytesPerPayload, std::uint32_t count) {
  PatternRun run;
  RunTestPattern(
      TestPattern(bytesPerPayload, count),
      [&](std::span<const std::uint8_t> p) { run.payloads.emplace_back(p.begin(), p.end()); },
      [&](std::uint32_t percent) { run.positions.push_back(percent); });
  return run;
}

TEST(TestPatternRun, ThreeBytesTwice) {
  const PatternRun run = RunOf(3, 2);
  EXPECT_EQ(run.payloads, (std::vector<Bytes>{{0, 1, 2}, {3, 4, 5}}));
  // A position is the bytes sent × 100 / total, rounded down: of 6 bytes, the first gives 16 and
  // the second 33. Progress thus moves within a payload, not just at its end.
  EXPECT_EQ(run.positions, (std::vector<std::uint32_t>{16, 33, 50, 66, 83, 100}));
}

TEST(TestPatternRun, SixtyFourBytesFiveTimesRunsOnAcrossPayloadsAndWraps) {
  // 320 bytes in all, so about three bytes share each percent and a position is reported only when
  // it changes: three bytes are still 0 percent, and the fourth gives 1.
  const PatternRun run = RunOf(64, 5);
  ASSERT_EQ(run.payloads.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    ASSERT_EQ(run.payloads[k].size(), 64u);
    for (std::size_t j = 0; j < 64; ++j) {
      ASSERT_EQ(run.payloads[k][j], static_cast<std::uint8_t>(k * 64 + j)) << k << "," << j;
    }
  }
  // The fifth payload starts at byte 256, which wraps to 0.
  EXPECT_EQ(run.payloads[4].front(), 0);
  EXPECT_EQ(run.payloads[4].back(), 63);
  ASSERT_EQ(run.positions.size(), 100u);  // every percent from 1 to 100, once, in order
  for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(run.positions[i], i + 1);
}

TEST(TestPatternRun, EmptyRunsSendNothingAndStayAtZero) {
  // Either factor being zero makes the total zero, and then neither callback may run.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 500}, {3, 0}, {0, 0}};
  for (const auto& [bytes, count] : cases) {
    const PatternRun run = RunOf(bytes, count);
    EXPECT_TRUE(run.payloads.empty()) << bytes << "x" << count;
    EXPECT_TRUE(run.positions.empty()) << bytes << "x" << count;
  }
}

TEST(TestPatternRun, PayloadsAboveSixtyFourBytesAreLimited) {
  const TestPattern pattern(40000, 2);  // an image length in the shared edit
  EXPECT_TRUE(pattern.limited);
  EXPECT_EQ(pattern.bytesPerPayload, 64u);
  const PatternRun run = RunOf(40000, 2);
  ASSERT_EQ(run.payloads.size(), 2u);
  EXPECT_EQ(run.payloads[1].size(), 64u);
  // The second payload carries on from the first, which held 0 to 63.
  EXPECT_EQ(run.payloads[1].front(), 64);
  EXPECT_EQ(run.positions.back(), 100u);
  // 64 is the largest size allowed, so it does not count as limited.
  EXPECT_FALSE(TestPattern(64, 1).limited);
}

TEST(TestPatternRun, PositionsNeverWrapOrDivideByZero) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // 64 × 2^32-1 bytes: both the product and the product × 100 overflow 32 bits.
  const TestPattern huge(64, kMax);
  EXPECT_EQ(huge.TotalBytes(), 64ull * kMax);
  // One byte of about 2^38 rounds down to 0 percent.
  EXPECT_EQ(huge.PositionAfter(1), 0u);
  EXPECT_EQ(huge.PositionAfter(huge.TotalBytes() / 2), 50u);
  EXPECT_EQ(huge.PositionAfter(huge.TotalBytes()), 100u);
  // 2^26 × 64 = 2^32: a product that wraps to 0 in 32 bits.
  const TestPattern wrapsToZero(64, 1u << 26);
  // One byte short of the end must still show 99, as 100 is kept for a finished run.
  EXPECT_EQ(wrapsToZero.PositionAfter(wrapsToZero.TotalBytes() - 1), 99u);
  // With a total of zero the position is 0 whatever was sent, so no division takes place.
  EXPECT_EQ(TestPattern(0, kMax).PositionAfter(5), 0u);
}

}  // namespace
}  // namespace tessaline::diag
