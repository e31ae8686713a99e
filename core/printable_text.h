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

// The length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when the
// first byte starts none.
inline std::size_t DecodeUtf8(std::string_view text, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;  // a continuation byte, C0, C1 or F5-FF: no sequence starts here
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const bool overlong = code < minimum;
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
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
