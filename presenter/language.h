#pragma once
// The window's language: Chinese unless the environment or the command line asks for English.

#include <functional>
#include <optional>
#include <string_view>

#include "presenter/catalogue.h"

namespace tessaline::presenter {

// A language name as the command line or a locale gives it: "zh", "en", "zh_CN.UTF-8",
// "en_US", "en-GB"... Nothing for a name that is neither Chinese nor English ("C", "de_DE").
std::optional<Language> ParseLanguage(std::string_view name);

// Looks up one environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The language the environment asks for, in the order gettext reads it: the first entry of the
// colon-separated LANGUAGE list that names Chinese or English, then the first of LC_ALL,
// LC_MESSAGES and LANG that is set. Chinese when none of them names English.
Language LanguageFromEnvironment(const EnvironmentLookup& lookup);
Language LanguageFromEnvironment();

}  // namespace tessaline::presenter
