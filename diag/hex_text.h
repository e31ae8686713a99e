#pragma once
// The hex group used by every dump: one byte as two lowercase hex digits, high nibble first.

#include <cstdint>

namespace tessaline::diag {

// Writes the two characters of `value` to dest[0] and dest[1]; no terminator.
constexpr void ByteToHex(std::uint8_t value, char* dest) {
  constexpr char kDigits[] = "0123456789abcdef";
  dest[0] = kDigits[value >> 4];
  dest[1] = kDigits[value & 0x0F];
}

}  // namespace tessaline::diag
