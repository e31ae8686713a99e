#pragma once
// What sending a payload and waiting for its acknowledgement came to: the values that the
// programmer, its acknowledgement mailbox and the commands above them pass along.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/os_error.h"
#include "link/hid_types.h"

namespace tessaline::link {

// How writing one payload went.
struct SendResult {
  HidStatus status = HidStatus::Ok;  // of the report that failed; the rest were not sent
  OsError osError{};                 // its OS error, none when the backend cannot tell
  std::size_t reportsSent = 0;       // written before it
  bool ok() const { return status == HidStatus::Ok; }
};

enum class AckOutcome : std::uint8_t {
  Acknowledged,  // an input report with id 1 and status 0xAA arrived after the command was sent
  TimedOut,      // the limit passed first
  DeviceGone,    // the device was removed (or its reads failed for good), or a write found it gone
  Cancelled,     // the stop token was triggered
  SendFailed,    // the payload could not be written (Transact: nothing was waited for)
};

struct AckResult {
  AckOutcome outcome = AckOutcome::TimedOut;
  // The last status other than 0xAA seen during the wait, if any (tells "answered, but refused"
  // apart from "did not answer at all").
  std::optional<std::uint8_t> lastOtherStatus;
  SendResult send;  // Transact: how the payload was written
  bool ok() const { return outcome == AckOutcome::Acknowledged; }
};

}  // namespace tessaline::link
