#pragma once
// The one error vocabulary of the core. Every core operation that can fail reports one of these
// classes, together with a structured detail of its own module (a HexError, a LinkError, a
// DownloadResult...). Only the front ends turn them into words: the window into message boxes,
// the command line into stderr text and an exit code per class.

#include <cstdint>
#include <string_view>

namespace tessaline {

enum class Failure : std::uint8_t {
  None = 0,            // success
  Usage,               // the caller asked for something malformed (command line only)
  Image,               // the HEX file or one of its bank siblings is faulty or unreadable
  NoProgrammer,        // no programmer attached
  SeveralProgrammers,  // more than one attached and none was picked
  PermissionDenied,    // the programmer exists but we may not open it
  OpenFailed,          // the programmer exists but opening it failed for another reason
  InUse,               // another program holds the programmer open
  Timeout,             // the programmer did not answer within the time limit
  DeviceGone,          // the programmer was unplugged or stopped responding at the OS level
  Cancelled,           // the operator or a signal cancelled the operation
  Io,                  // an I/O error: a local file or the output could not be written or read,
                       // a report could not be written to the programmer, a wait failed
};

// Stable identifiers for machine-readable output (JSON, logs).
constexpr std::string_view FailureName(Failure f) {
  switch (f) {
    case Failure::None:
      return "ok";
    case Failure::Usage:
      return "usage";
    case Failure::Image:
      return "image";
    case Failure::NoProgrammer:
      return "no-programmer";
    case Failure::SeveralProgrammers:
      return "several-programmers";
    case Failure::PermissionDenied:
      return "permission-denied";
    case Failure::OpenFailed:
      return "open-failed";
    case Failure::InUse:
      return "in-use";
    case Failure::Timeout:
      return "timeout";
    case Failure::DeviceGone:
      return "device-gone";
    case Failure::Cancelled:
      return "cancelled";
    case Failure::Io:
      return "io";
  }
  return "unknown";
}

}  // namespace tessaline
