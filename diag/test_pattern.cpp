/*
 * Generates a run of counting bytes and reports its progress. RunTestPattern reuses one buffer:
 * Payload fills it, PositionAfter is asked once per byte, and the payload is sent after its
 * progress calls, so 100 percent is reported before the last send.
 */
#include "diag/test_pattern.h"

#include <algorithm>

namespace tessaline::diag {

TestPattern::TestPattern(std::uint32_t requestedBytesPerPayload, std::uint32_t count)
    : bytesPerPayload(std::min(requestedBytesPerPayload, kMaxPatternPayload)),
      payloadCount(count),
      limited(requestedBytesPerPayload > kMaxPatternPayload) {}

std::uint64_t TestPattern::TotalBytes() const {
  // Widened before multiplying, since 64 times a 32-bit count can exceed 32 bits.
  return std::uint64_t{bytesPerPayload} * payloadCount;
}

std::uint32_t TestPattern::PositionAfter(std::uint64_t produced) const {
  const std::uint64_t total = TotalBytes();
  if (total == 0) return 0;
  // total is below 2^38, so produced × 100 stays far inside 64 bits.
  return static_cast<std::uint32_t>(std::min(produced, total) * 100 / total);
}

std::span<const std::uint8_t> TestPattern::Payload(
    std::uint32_t k, std::array<std::uint8_t, kMaxPatternPayload>& out) const {
  // With 60 bytes per payload, payload 4 starts at 240: it holds 240 to 255, then 0 to 43.
  const std::uint64_t first = std::uint64_t{k} * bytesPerPayload;
  for (std::uint32_t j = 0; j < bytesPerPayload; ++j) {
    out[j] = static_cast<std::uint8_t>((first + j) & 0xFF);
  }
  return std::span<const std::uint8_t>(out.data(), bytesPerPayload);
}

void RunTestPattern(const TestPattern& pattern,
                    const std::function<void(std::span<const std::uint8_t>)>& send,
                    const std::function<void(std::uint32_t percent)>& position) {
  std::array<std::uint8_t, kMaxPatternPayload> buffer{};
  std::uint64_t produced = 0;
  // Starting at 0 means 0 percent is never reported. A run of 3 bytes reports 33, 66 and 100.
  std::uint32_t shown = 0;
  for (std::uint32_t k = 0; k < pattern.payloadCount; ++k) {
    const auto payload = pattern.Payload(k, buffer);
    for (std::size_t j = 0; j < payload.size(); ++j) {
      const std::uint32_t p = pattern.PositionAfter(++produced);
      if (p != shown) {
        shown = p;
        if (position) position(p);
      }
    }
    if (!payload.empty()) send(payload);
  }
}

}  // namespace tessaline::diag
