#include "app/win32/string_table.h"

namespace tessaline::win32 {

LANGID ResourceLanguage(presenter::Language language) {
  return language == presenter::Language::English
             ? MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)
             : MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
}

std::u16string StringTable::Text(presenter::MsgId id) const {
  // LoadStringW would pick the table of the thread's UI language; the window's language is ours
  // to choose (--lang), so the block of 16 strings is found in the table of that language.
  const auto number = static_cast<unsigned>(id);
  const HRSRC found = FindResourceExW(instance_, RT_STRING, MAKEINTRESOURCEW(number / 16 + 1),
                                      ResourceLanguage(language_));
  if (found == nullptr) return {};
  const HGLOBAL loaded = LoadResource(instance_, found);
  const auto* block = static_cast<const WORD*>(loaded ? LockResource(loaded) : nullptr);
  if (block == nullptr) return {};
  const DWORD size = SizeofResource(instance_, found) / sizeof(WORD);
  // The block holds 16 counted strings in a row.
  DWORD at = 0;
  for (unsigned k = 0; k < number % 16; ++k) {
    if (at >= size) return {};
    at += 1 + block[at];
  }
  if (at >= size || at + 1 + block[at] > size) return {};
  return std::u16string(block + at + 1, block + at + 1 + block[at]);
}

}  // namespace tessaline::win32
