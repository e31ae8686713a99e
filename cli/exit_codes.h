#pragma once
// Exit codes of tessaline-cli (core/exit_code.h) and their meanings, as --help lists them.

#include <string_view>

#include "core/exit_code.h"

namespace tessaline::cli {

// What each code means, in the words of --help.
struct ExitCodeMeaning {
  int code;
  std::string_view meaning;
};
inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kExitOk, "success"},
    {kExitInternal, "internal error (a bug: please report it)"},
    {kExitUsage, "usage error: unknown verb or option, missing or invalid argument"},
    {kExitImage,
     "the HEX file or one of its bank sibling files is unreadable or faulty, or the job is "
     "refused (changed, damaged, of an unknown version or model)"},
    {kExitNoProgrammer, "no programmer attached"},
    {kExitSeveralProgrammers, "more than one programmer attached"},
    {kExitPermission, "permission denied on the programmer"},
    {kExitOpenFailed, "the programmer could not be opened, or another program holds it"},
    {kExitTimeout, "the programmer did not answer in time"},
    {kExitDeviceGone, "the programmer was unplugged during the command"},
    {kExitCancelled, "cancelled"},
    {kExitIo, "an I/O error: a file, the output or the programmer could not be written or read"},
};

}  // namespace tessaline::cli
