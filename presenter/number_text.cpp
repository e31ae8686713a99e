/*
 * Both public scans share one parser that yields 32 raw bits or nothing, and differ only in
 * whether those bits are returned as unsigned or signed.
 */
#include "presenter/number_text.h"

namespace tessaline::presenter {
namespace {

bool IsScanSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The 32 bits an "%lu" or "%d" conversion stores.
std::optional<std::uint32_t> ScanBits(std::u16string_view text) {
  text = text.substr(0, kNumberTextLimit);
  std::size_t i = 0;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // A sign must be followed directly by a digit, so "-" and "+ 5" both read as nothing.
  if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
  std::uint32_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    // Unsigned arithmetic wraps without undefined behaviour: "4294967296" ends as 0.
    value = value * 10u + static_cast<std::uint32_t>(text[i] - u'0');
  }
  // For "-5" this gives 4294967291, which ScanSigned turns back into -5.
  return negative ? 0u - value : value;
}

}  // namespace

std::optional<std::uint32_t> ScanUnsigned(std::u16string_view text) { return ScanBits(text); }

std::optional<std::int32_t> ScanSigned(std::u16string_view text) {
  const auto bits = ScanBits(text);
  if (!bits) return std::nullopt;
  return static_cast<std::int32_t>(*bits);
}

}  // namespace tessaline::presenter
