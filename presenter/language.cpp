/*
 * Locale names are cut down to their language part and matched exactly, in lower case, for one
 * environment variable after another until one decides.
 */
#include "presenter/language.h"

#include <cstdlib>

namespace tessaline::presenter {

std::optional<Language> ParseLanguage(std::string_view name) {
  // The language part of a locale name ends at the territory, the code set or the modifier.
  const std::size_t end = name.find_first_of("_-.@");
  const std::string_view language = name.substr(0, end);
  if (language == "zh") return Language::Chinese;
  if (language == "en") return Language::English;
  return std::nullopt;
}

Language LanguageFromEnvironment(const EnvironmentLookup& lookup) {
  if (const char* list = lookup("LANGUAGE")) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      if (const auto language = ParseLanguage(rest.substr(0, colon))) return *language;
      // The last entry has no colon; without this break npos + 1 would wrap to 0, nothing would be
      // removed and the loop would never end.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = lookup(variable);
    if (value == nullptr || *value == '\0') continue;
    // The first non-empty variable settles it: with LC_ALL=C and LANG=en_US the result is Chinese,
    // and LANG is not read.
    return ParseLanguage(value).value_or(Language::Chinese);
  }
  return Language::Chinese;
}

Language LanguageFromEnvironment() {
  return LanguageFromEnvironment([](const char* name) { return std::getenv(name); });
}

}  // namespace tessaline::presenter
