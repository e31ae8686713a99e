/*
 * Turns terminal text into byte transmissions, breaks text into display lines and decides when a
 * tick refreshes. TransmitText has TextToBytes narrow each chunk into one reused buffer, then
 * sends it. The tick count lives with the caller.
 */
#include "diag/terminal_text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tessaline::diag {

void TextToBytes(std::u16string_view text, std::span<std::uint8_t> out) {
  const std::size_t n = std::min(text.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(text[i] & 0xFF);
}

void TransmitText(std::u16string_view text,
                  const std::function<void(std::span<const std::uint8_t>)>& send) {
  std::array<std::uint8_t, kMaxTransmission> buffer;
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), buffer.size());
    TextToBytes(text.substr(0, n), buffer);
    // The next round overwrites the buffer, so `send` must finish with the span before it returns.
    send(std::span<const std::uint8_t>(buffer.data(), n));
    text.remove_prefix(n);
  }
}

std::u16string_view TextToSendOnChange(std::u16string_view previous, std::u16string_view current) {
  // Without this test, substr would throw for a shorter text. "abc" becoming "xabc" sends "c".
  if (current.size() <= previous.size()) return {};
  return current.substr(previous.size());
}

std::u16string InsertLineBreaks(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size() + 2 * (text.size() / kLineBreakInterval));
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && i % kLineBreakInterval == 0) result.append(u"\r\n");
    result.push_back(text[i]);
  }
  return result;
}

bool TickRefreshes(bool countersDirty, std::int32_t& refreshTickCount) {
  if (countersDirty) return true;
  // Tested before counting: ticks one to ten see 0 to 9 and the eleventh refreshes.
  const std::int32_t t = refreshTickCount;
  if (t < std::numeric_limits<std::int32_t>::max()) refreshTickCount = t + 1;
  return t >= kQuietTicks;
}

}  // namespace tessaline::diag
