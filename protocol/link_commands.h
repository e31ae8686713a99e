#pragma once
// The connect and close commands: one byte each (0x55, 0xFF), sent as one report and answered
// by the programmer's acknowledgement. Neither opens nor closes the device itself.

#include <chrono>
#include <optional>
#include <span>
#include <stop_token>

#include "core/failure.h"
#include "link/programmer.h"
#include "protocol/session_step.h"

namespace tessaline::protocol {

struct CommandResult {
  Failure failure = Failure::None;  // None, Timeout, DeviceGone, Cancelled or Io
  link::AckResult ack;
  std::optional<StepFailure> failedAt;  // step Connect or Close, when failure is not None
  bool ok() const { return failure == Failure::None; }
};

// The failure class of a wait's outcome.
Failure FailureOf(link::AckOutcome outcome);

// Whether a payload still goes out once `cancel` was triggered.
enum class SendWhen : std::uint8_t {
  NotCancelled,  // not at all
  Always,        // yes: the stop token only ends the wait for its answer (the close command)
};

// Sends one payload and waits for its acknowledgement, unless the device is gone already or
// `cancel` was triggered (see SendWhen): then nothing is sent. Fills `where` (its step, block
// and address are the caller's) and returns false when it did not end with an acknowledgement.
bool Exchange(link::Programmer& programmer, std::span<const std::uint8_t> payload,
              std::chrono::milliseconds limit, std::stop_token cancel, StepFailure& where,
              link::AckResult* ack = nullptr, SendWhen sendWhen = SendWhen::NotCancelled);

// Each wait ends at the limit, when the device goes, or at once when `cancel` is triggered. The
// close command goes out even when `cancel` was triggered before: a cancelled session still
// closes the link; the token then only cuts the wait for the answer short.
CommandResult Connect(link::Programmer& programmer,
                      std::chrono::milliseconds limit = link::kDefaultAckTimeout,
                      std::stop_token cancel = {});
CommandResult Close(link::Programmer& programmer,
                    std::chrono::milliseconds limit = link::kDefaultAckTimeout,
                    std::stop_token cancel = {});

}  // namespace tessaline::protocol
