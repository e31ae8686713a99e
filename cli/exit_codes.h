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
    {kExitUsage,
     "usage error: unknown verb or option, missing or invalid argument (a trust file or a key "
     "that cannot be used, a key that would be written over)"},
    {kExitImage,
     "the HEX file or one of its bank sibling files is unreadable or faulty, or the job is "
     "refused (changed, damaged, of an unknown version or model, or under --trust unsigned, "
     "signed by a key not trusted or with a signature that fails)"},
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
