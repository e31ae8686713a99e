#pragma once
// Decoding of the two-character hexadecimal pairs that make up every field of an Intel HEX record.

#include <array>
#include <cstdint>
#include <optional>

namespace tessaline::image {

// Not a hexadecimal digit.
inline constexpr std::uint8_t kNotHex = 0xFF;

// Value of each character as a hexadecimal digit (0-9, A-F, a-f), kNotHex for every other one.
inline constexpr std::array<std::uint8_t, 256> kHexDigitValue = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kNotHex);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return t;
}();

constexpr std::uint8_t HexDigitValue(char c) {
  return kHexDigitValue[static_cast<unsigned char>(c)];
}

// The byte written as `first` (high nibble) and `second` (low nibble); nothing if either is not a
// hexadecimal digit.
constexpr std::optional<std::uint8_t> DecodeHexPair(char first, char second) {
  const std::uint8_t hi = HexDigitValue(first);
  const std::uint8_t lo = HexDigitValue(second);
  if (hi == kNotHex || lo == kNotHex) return std::nullopt;
  return static_cast<std::uint8_t>(hi << 4 | lo);
}

}  // namespace tessaline::image
