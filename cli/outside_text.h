#pragma once
// Text from outside the program (file names, notes, serial numbers, database messages) as the
// job and records verbs print it on a terminal. The one rule of making outside text printable
// lives in Printable (cli/station_display.h); this is the one place these verbs reach it.

#include <string>
#include <string_view>

#include "cli/station_display.h"

namespace tessaline::cli {

inline std::string OutsideText(std::string_view text) { return Printable(text); }

}  // namespace tessaline::cli
