#pragma once
// Exit codes of tessaline-cli, one per failure class. Listed in --help and the README; scripts on
// production lines rely on them, so they never change meaning.

#include <string_view>

#include "core/failure.h"

namespace tessaline::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitInternal = 1,  // a bug: an unexpected exception
  kExitUsage = 2,
  kExitImage = 3,
  kExitNoProgrammer = 4,
  kExitSeveralProgrammers = 5,
  kExitPermission = 6,
  kExitOpenFailed = 7,
  kExitTimeout = 8,
  kExitDeviceGone = 9,
  kExitCancelled = 10,
  kExitIo = 11,
};

constexpr int ExitCodeFor(Failure f) {
  switch (f) {
    case Failure::None:
      return kExitOk;
    case Failure::Usage:
      return kExitUsage;
    case Failure::Image:
      return kExitImage;
    case Failure::NoProgrammer:
      return kExitNoProgrammer;
    case Failure::SeveralProgrammers:
      return kExitSeveralProgrammers;
    case Failure::PermissionDenied:
      return kExitPermission;
    case Failure::OpenFailed:
      return kExitOpenFailed;
    case Failure::Timeout:
      return kExitTimeout;
    case Failure::DeviceGone:
      return kExitDeviceGone;
    case Failure::Cancelled:
      return kExitCancelled;
    case Failure::Io:
      return kExitIo;
  }
  return kExitInternal;
}

// What each code means, in the words of --help.
struct ExitCodeMeaning {
  int code;
  std::string_view meaning;
};
inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kExitOk, "success"},
    {kExitInternal, "internal error (a bug: please report it)"},
    {kExitUsage, "usage error: unknown verb or option, missing or invalid argument"},
    {kExitImage, "the HEX file or one of its bank sibling files is unreadable or faulty"},
    {kExitNoProgrammer, "no programmer attached"},
    {kExitSeveralProgrammers, "more than one programmer attached"},
    {kExitPermission, "permission denied on the programmer"},
    {kExitOpenFailed, "the programmer could not be opened"},
    {kExitTimeout, "the programmer did not answer in time"},
    {kExitDeviceGone, "the programmer was unplugged during the command"},
    {kExitCancelled, "cancelled"},
    {kExitIo, "an I/O error: a file, the output or the programmer could not be written or read"},
};

}  // namespace tessaline::cli
