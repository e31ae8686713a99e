#pragma once
// Exit codes, one per failure class: tessaline-cli ends with them, and the station's unit log
// records them beside the outcome. Listed in --help and the README; scripts on production lines
// rely on them, so they never change meaning.

#include "core/failure.h"

namespace tessaline {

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
    case Failure::InUse:  // a kind of "could not be opened", said precisely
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

}  // namespace tessaline
