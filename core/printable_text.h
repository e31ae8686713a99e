#pragma once
// Text from outside the program made safe to print on a terminal: the one rule behind every
// printer of a device's serial number, a file's name or path, or anything else the program did
// not write itself. Such text may hold escape sequences that clear the screen, retitle the
// window or move the cursor, or bytes that are not UTF-8 at all; printed raw, they would change
// the terminal instead of being shown.
//
// The printable form keeps valid UTF-8 as it is (固件.hex, a Chinese serial number) and shows
// every byte of what a terminal would act on, or what is not text, as \xHH (two upper-case hex
// digits):
//   - C0 controls (0x00-0x1F: ESC, BEL, CR, LF, TAB...), DEL (0x7F) and C1 controls
//     (U+0080-U+009F, each of their two bytes: \xC2\x9B);
//   - the controls that reorder or split a line without being seen (U+061C, U+200E, U+200F,
//     U+2028, U+2029, U+202A-U+202E, U+2066-U+2069);
//   - every byte that is not part of valid UTF-8 (a Latin-1 name, a cut sequence, an overlong
//     form, a surrogate, a value past U+10FFFF).
// So that the form stays unambiguous, a backslash that the text itself follows with x and two
// hex digits is shown as \x5C: the text `\x41` reads `\x5Cx41`. Any other backslash (a Windows
// path) is shown as it is. Machine-readable output (JSON) keeps the exact text instead.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace tessaline {

namespace printable_detail {

inline bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

inline void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
}

// Code points a terminal acts on, or that change how the rest of the line is shown, unseen.
inline bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace printable_detail

// `text` as it may be printed on a terminal (the form above).
inline std::string PrintableText(std::string_view text) {
  using namespace printable_detail;
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(text, code);
    if (length == 0) {
      AppendEscaped(out, text.substr(0, 1));
      text.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = text.substr(0, length);
    if (IsControl(code)) {
      AppendEscaped(out, sequence);
    } else if (code == '\\' && text.size() >= 4 && text[1] == 'x' && IsHexDigit(text[2]) &&
               IsHexDigit(text[3])) {
      AppendEscaped(out, sequence);  // would read as an escape of its own
    } else {
      out += sequence;
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace tessaline
