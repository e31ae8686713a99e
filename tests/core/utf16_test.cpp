// UTF-16 to UTF-8 as device strings take it (the Windows backend's serial numbers and product
// names, the presenter's texts): a surrogate without its partner is no character and becomes
// U+FFFD; a pair is one character.

#include "core/utf16.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"
#ifdef _WIN32
#include "core/win32_text.h"
#endif

namespace tessaline {
namespace {

TEST(Utf16, ALoneSurrogateInADeviceStringBecomesTheReplacement) {
  const struct {
    const char* what;
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {"a pair", u"S\xD83D\xDE00", "S\xF0\x9F\x98\x80"},
      {"a high one at the end", u"SN\xD800", "SN\xEF\xBF\xBD"},
      {"a high one before text", u"\xDBFFx", "\xEF\xBF\xBDx"},
      {"a low one alone", u"a\xDC00z", "a\xEF\xBF\xBDz"},
      {"the last low one", u"a\xDFFF", "a\xEF\xBF\xBD"},
      {"a pair the wrong way round", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two high ones, then a low one", u"\xD800\xDBFF\xDC00", "\xEF\xBF\xBD\xF4\x8F\xB0\x80"},
      {"the code units beside the surrogates", u"\xD7FF\xE000", "\xED\x9F\xBF\xEE\x80\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
#ifdef _WIN32
    EXPECT_EQ(Utf8FromWide(std::wstring(c.utf16.begin(), c.utf16.end())), c.utf8);
#endif
  }
}

// Bytes that are not UTF-8 become one U+FFFD each, the same in UTF-16 and in UTF-8.
TEST(Utf16, BytesThatAreNotUtf8BecomeOneReplacementEach) {
  const std::string text = "a\x80\xE4\xB8z\xED\xA0\x80";
  EXPECT_EQ(Utf16FromUtf8(text), u"a\xFFFD\xFFFD\xFFFDz\xFFFD\xFFFD\xFFFD");
  EXPECT_EQ(ValidUtf8(text), Utf8FromUtf16(Utf16FromUtf8(text)));
  EXPECT_EQ(ValidUtf8("\xE4\xB8\xAD\xF0\x9F\x98\x80"), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace tessaline
