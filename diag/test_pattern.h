#pragma once
// The loopback test pattern: `payloadCount` equal payloads of `bytesPerPayload` counting bytes,
// the count running on across payloads and wrapping from 255 to 0, with progress in percent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tessaline::diag {

// The most bytes one test-pattern payload holds. Larger requests are limited to this: the
// parameter shares its edit with the image length, which is almost always larger.
inline constexpr std::uint32_t kMaxPatternPayload = 64;

struct TestPattern {
  TestPattern(std::uint32_t requestedBytesPerPayload, std::uint32_t payloadCount);

  std::uint32_t bytesPerPayload;  // after limiting to kMaxPatternPayload
  std::uint32_t payloadCount;
  bool limited;  // the request was above kMaxPatternPayload

  // Bytes in the whole run (64-bit: never wraps).
  std::uint64_t TotalBytes() const;
  // Progress in percent after `produced` bytes: produced × 100 ÷ TotalBytes(), in 64 bits; 0 when
  // the run has no bytes at all.
  std::uint32_t PositionAfter(std::uint64_t produced) const;
  // Fills out[0 .. bytesPerPayload) with payload `k` (from 0) and returns that part.
  std::span<const std::uint8_t> Payload(std::uint32_t k,
                                        std::array<std::uint8_t, kMaxPatternPayload>& out) const;
};

// Runs the whole pattern: for each payload, `position` with every new progress value reached
// while its bytes are produced, then `send` with the payload. Nothing is sent for payloads of no
// bytes.
void RunTestPattern(const TestPattern& pattern,
                    const std::function<void(std::span<const std::uint8_t>)>& send,
                    const std::function<void(std::uint32_t percent)>& position);

}  // namespace tessaline::diag
