#pragma once
// Small text helpers of the presenter: its texts are UTF-16 (catalogue.h), while file names,
// system messages and numbers come as bytes or values.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaline::presenter {

// UTF-8 to UTF-16; a byte sequence that is not UTF-8 becomes U+FFFD, never an exception.
std::u16string FromUtf8(std::string_view text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

// `text` without the spaces and tabs before and after it (what the operator typed into a field).
std::u16string Trimmed(std::u16string_view text);

// A file name as the operator reads it.
std::u16string PathText(const std::filesystem::path& path);

// Decimal digits, with a minus sign for negative values.
std::u16string Decimal(std::int64_t value);

// Upper-case hexadecimal digits, at least `width` of them.
std::u16string HexDigits(std::uint32_t value, int width);

// "0x3C": two digits at least.
std::u16string Hex2(std::uint32_t value);

}  // namespace tessaline::presenter
