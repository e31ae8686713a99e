#pragma once
// Reading numbers typed into the window's edits. An edit's text is read the way the C runtime's
// "%lu" and "%d" read one item: only its first 63 characters count; leading white space is
// skipped, an optional sign and decimal digits follow, and anything after the digits is ignored.
// The digits are taken modulo 2^32 and a minus sign negates the result, so "-1" reads as
// 4294967295 unsigned and "4294967295" as -1 signed. No number at all (an empty text, or text
// that does not start with one) reads as nothing.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaline::presenter {

inline constexpr std::size_t kNumberTextLimit = 63;

std::optional<std::uint32_t> ScanUnsigned(std::u16string_view text);
std::optional<std::int32_t> ScanSigned(std::u16string_view text);

}  // namespace tessaline::presenter
