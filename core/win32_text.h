#pragma once
// Windows only: text inside the program is UTF-8; the Windows API speaks UTF-16 (wchar_t). These
// convert at that border (command-line arguments, device paths and strings, file names for
// _wfopen) by the program's one conversion (core/utf16.h): a byte sequence that is not UTF-8, or
// a lone surrogate, becomes U+FFFD rather than failing.

#include <string>
#include <string_view>

#include "core/utf16.h"

namespace tessaline {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows API's wchar_t is UTF-16");

inline std::string Utf8FromWide(std::wstring_view wide) {
  return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

inline std::wstring WideFromUtf8(std::string_view text) {
  const std::u16string utf16 = Utf16FromUtf8(text);
  return std::wstring(utf16.begin(), utf16.end());
}

}  // namespace tessaline
