#pragma once
// The steps of a download session and where one stopped. One vocabulary for every result (a
// link command, a download, a whole session, a gang member), the JSON the command line prints
// and the messages of both front ends.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/failure.h"
#include "core/os_error.h"

namespace tessaline::protocol {

// In the order a session takes them: find and open the programmer, the connect command, the
// begin command, the header command, the data blocks, the close command.
enum class SessionStep : std::uint8_t { Open, Connect, Begin, Header, Block, Close };

// Stable identifiers for machine-readable output.
constexpr std::string_view SessionStepName(SessionStep step) {
  switch (step) {
    case SessionStep::Open:
      return "open";
    case SessionStep::Connect:
      return "connect";
    case SessionStep::Begin:
      return "begin";
    case SessionStep::Header:
      return "header";
    case SessionStep::Block:
      return "block";
    case SessionStep::Close:
      return "close";
  }
  return "unknown";
}

// Where and why a step failed.
struct StepFailure {
  SessionStep step = SessionStep::Open;
  // Open: NoProgrammer, SeveralProgrammers, PermissionDenied, OpenFailed. The commands and
  // blocks: Timeout (no 0xAA within the limit), DeviceGone, Cancelled, or Io (the payload could
  // not be written, or a wait failed).
  Failure failure = Failure::None;
  std::uint32_t block = 0;    // Block: its number, from 1
  std::uint32_t blocks = 0;   // Begin, Header, Block: the number of data blocks of the image
  std::uint32_t address = 0;  // Block: the image address of its first byte
  // False when the payload was not sent at all (a cancellation between payloads, a device known
  // to be gone before): the programmer has then seen everything before it and nothing of it. A
  // payload whose writing failed counts as sent: part of it may have arrived.
  bool sent = true;
  // Timeout: the last status other than 0xAA the programmer answered, if any ("answered, but
  // refused" rather than "did not answer at all").
  std::optional<std::uint8_t> lastOtherStatus{};
  // A failed write or wait: the operating system's error; none when the backend cannot tell.
  OsError osError{};
};

}  // namespace tessaline::protocol
