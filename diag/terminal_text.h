#pragma once
// Rules of the terminal text exchange: which text a change of the input sends, how a text becomes
// payload bytes, how long texts are split, how received text is broken into lines, and when a
// timer tick refreshes the counters display.
//
// Texts are UTF-16 (the window passes its QString data straight through).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tessaline::diag {

// The most bytes one transmission (one call of the send function) carries.
inline constexpr std::size_t kMaxTransmission = 4096;

// The line length of the received-text display.
inline constexpr std::size_t kLineBreakInterval = 80;

// One byte per UTF-16 code unit: its low 8 bits, in order, with no code-page conversion.
void TextToBytes(std::u16string_view text, std::span<std::uint8_t> out);

// Sends `text` through `send` as its bytes, in transmissions of at most kMaxTransmission bytes
// each, in order. An empty text sends nothing.
void TransmitText(std::u16string_view text,
                  const std::function<void(std::span<const std::uint8_t>)>& send);

// With immediate transmit on, what a change of the input from `previous` to `current` sends: the
// characters beyond the previous length, wherever the edit was made; nothing when the text did not
// grow.
std::u16string_view TextToSendOnChange(std::u16string_view previous, std::u16string_view current);

// Inserts CR LF before the characters at indices 80, 160, 240 ...; nothing at the end.
std::u16string InsertLineBreaks(std::u16string_view text);

// Clean ticks (the counters not dirty) a refresh waits for after the process starts.
inline constexpr std::int32_t kQuietTicks = 10;

// Whether a timer tick refreshes the counters display. A tick with the counters dirty always
// does, and leaves `refreshTickCount` alone; clean ticks are counted in `refreshTickCount`, and
// refresh only once kQuietTicks of them have gone by. The count stops at its maximum.
bool TickRefreshes(bool countersDirty, std::int32_t& refreshTickCount);

}  // namespace tessaline::diag
