#pragma once
// The window's words from the executable's string tables (strings.rc): one table in Chinese, one
// in English, each string under the number of its message id in the presenter's catalogue.

#include <windows.h>

#include <string>

#include "presenter/catalogue.h"

namespace tessaline::win32 {

// The resource language of each of the window's languages.
LANGID ResourceLanguage(presenter::Language language);

class StringTable {
 public:
  StringTable(HINSTANCE instance, presenter::Language language)
      : instance_(instance), language_(language) {}

  presenter::Language language() const { return language_; }
  // The string of `id` in the table of this language; empty when the table has none.
  std::u16string Text(presenter::MsgId id) const;

 private:
  HINSTANCE instance_;
  presenter::Language language_;
};

}  // namespace tessaline::win32
