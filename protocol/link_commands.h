#pragma once
// The connect and close commands: one byte each (0x55, 0xFF), sent as one report and answered
// by the programmer's acknowledgement. Neither opens nor closes the device itself.

#include <chrono>

#include "core/failure.h"
#include "link/programmer.h"

namespace tessaline::protocol {

struct CommandResult {
  Failure failure = Failure::None;  // None, Timeout, DeviceGone or Cancelled
  link::AckResult ack;
  bool ok() const { return failure == Failure::None; }
};

// The failure class of a wait's outcome.
Failure FailureOf(link::AckOutcome outcome);

CommandResult Connect(link::Programmer& programmer,
                      std::chrono::milliseconds limit = link::kDefaultAckTimeout);
CommandResult Close(link::Programmer& programmer,
                    std::chrono::milliseconds limit = link::kDefaultAckTimeout);

}  // namespace tessaline::protocol
