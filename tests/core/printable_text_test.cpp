// The printable form of outside text: what it keeps, what it shows as \xHH, and that it can be
// read back to the very bytes it came from (two texts never look alike).

#include "core/printable_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

namespace tessaline {
namespace {

// Reads the printable form back: \xHH is the byte HH, anything else is itself.
std::string ReadBack(std::string_view shown) {
  const auto digit = [](char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;  // either case, as the form reads them
  };
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const bool escape = shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x' &&
                        std::isxdigit(static_cast<unsigned char>(shown[i + 2])) &&
                        std::isxdigit(static_cast<unsigned char>(shown[i + 3]));
    if (escape) {
      text += static_cast<char>(digit(shown[i + 2]) * 16 + digit(shown[i + 3]));
      i += 3;
    } else {
      text += shown[i];
    }
  }
  return text;
}

// Nothing a terminal acts on: valid UTF-8 without a C0 control, DEL or C1 control.
bool NothingToActOn(std::string_view shown) {
  for (std::size_t i = 0; i < shown.size();) {
    const auto b = static_cast<unsigned char>(shown[i]);
    if (b < 0x20 || b == 0x7F) return false;
    const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > shown.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(shown[i + k]) & 0xC0) != 0x80) return false;
    }
    if (b == 0xC2 && static_cast<unsigned char>(shown[i + 1]) < 0xA0) return false;  // C1
    i += length;
  }
  return true;
}

TEST(PrintableText, KeepsTextAndShowsWhatATerminalWouldActOn) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "SIM1000 /dev/hidraw3", "SIM1000 /dev/hidraw3"},
      {"Chinese and an emoji", "固件 序列号😀", "固件 序列号😀"},
      {"escape sequences", "AB\x1b[2J\x1b]0;PWN\aCD", "AB\\x1B[2J\\x1B]0;PWN\\x07CD"},
      {"C0 controls and NUL", std::string("a\tb\rc\nd\0e", 9), "a\\x09b\\x0Dc\\x0Ad\\x00e"},
      {"DEL", "x\x7Fy", "x\\x7Fy"},
      {"C1 controls (CSI, NEL)",
       "a\xC2\x9B"
       "2Jb\xC2\x85",
       "a\\xC2\\x9B2Jb\\xC2\\x85"},
      {"U+00A0 and beyond are text", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
      {"a right-to-left override", "exe.\xE2\x80\xAEtxt", "exe.\\xE2\\x80\\xAEtxt"},
      {"the Arabic letter mark (U+061C)",
       "a\xD8\x9C"
       "b",
       "a\\xD8\\x9Cb"},
      {"the marks that reorder a line (U+200E, U+200F, U+2066)",
       "\xE2\x80\x8E\xE2\x80\x8F\xE2\x81\xA6", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xE2\\x81\\xA6"},
      {"a line separator",
       "a\xE2\x80\xA8"
       "b",
       "a\\xE2\\x80\\xA8b"},
      {"Latin-1", "caf\xE9.hex", "caf\\xE9.hex"},
      {"a lone continuation byte",
       "a\x80"
       "b",
       "a\\x80b"},
      {"a cut sequence (two bytes of 中)",
       "\xE4\xB8"
       "x",
       "\\xE4\\xB8x"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"bytes no UTF-8 has", "\xFE\xFF", "\\xFE\\xFF"},
      {"U+FFFD is text", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"Windows paths keep their backslashes", "C:\\fw\\x.hex \\\\?\\hid#vid_10c4",
       "C:\\fw\\x.hex \\\\?\\hid#vid_10c4"},
      {"a backslash that would read as an escape", "\\x41\\X41\\x4", "\\x5Cx41\\X41\\x4"},
      {"a backslash before an escaped byte", "\\\x1b", "\\\\x1B"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = PrintableText(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(NothingToActOn(shown));
    EXPECT_EQ(ReadBack(shown), c.text);
  }
}

// Any bytes at all: the form is printable, and reads back to them.
TEST(PrintableText, AnyBytesReadBackExactly) {
  std::mt19937 random(21);
  // Mostly the bytes that matter: controls, backslashes, x, hex digits, UTF-8 leads and
  // continuations.
  const std::string alphabet = std::string(1, '\0') + "\a\x1b\x7f\\xA1[" + "\xC2\x9B\xE2\x80\xAE" +
                               "\xE4\xB8\xAD\xF0\x9F\x98\x80\xED\xA0\xC0\xFF";
  for (int run = 0; run < 2000; ++run) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    const std::string shown = PrintableText(text);
    ASSERT_TRUE(NothingToActOn(shown)) << shown;
    ASSERT_EQ(ReadBack(shown), text) << shown;
  }
}

}  // namespace
}  // namespace tessaline
