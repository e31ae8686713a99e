#include "presenter/text.h"

#include "core/utf16.h"
#include "core/utf8_path.h"

namespace tessaline::presenter {

std::u16string FromUtf8(std::string_view text) { return Utf16FromUtf8(text); }

std::string ToUtf8(std::u16string_view text) { return Utf8FromUtf16(text); }

std::u16string Trimmed(std::u16string_view text) {
  const auto space = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::u16string(text);
}

std::u16string PathText(const std::filesystem::path& path) { return FromUtf8(Utf8Of(path)); }

std::u16string Decimal(std::int64_t value) {
  const std::string digits = std::to_string(value);
  // Digits and the minus sign are ASCII, so widening each char gives its UTF-16 unit.
  return std::u16string(digits.begin(), digits.end());
}

std::u16string HexDigits(std::uint32_t value, int width) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  // Tests after the first digit, so zero still gives "0"; 0x3C gives C, then 3 before it.
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(out.size()) < width) out.insert(out.begin(), u'0');
  return out;
}

std::u16string Hex2(std::uint32_t value) { return u"0x" + HexDigits(value, 2); }

}  // namespace tessaline::presenter
