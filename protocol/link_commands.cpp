/*
 * Sends single payloads and turns the outcome of each wait into the program's failure classes.
 * Connect and Close build a one-byte payload through a shared helper, which goes through Exchange,
 * as the download's payloads do. Exchange is thus the one place here that decides whether a
 * payload is sent at all.
 */
#include "protocol/link_commands.h"

#include <array>

#include "protocol/wire_format.h"

namespace tessaline::protocol {
namespace {

CommandResult Command(link::Programmer& programmer, SessionStep step, std::uint8_t command,
                      std::chrono::milliseconds limit, std::stop_token cancel, SendWhen sendWhen) {
  CommandResult result;
  const std::array<std::uint8_t, 1> payload{command};
  StepFailure where{.step = step};
  if (!Exchange(programmer, payload, limit, std::move(cancel), where, &result.ack, sendWhen)) {
    result.failure = where.failure;
    result.failedAt = where;
  }
  return result;
}

}  // namespace

Failure FailureOf(link::AckOutcome outcome) {
  switch (outcome) {
    case link::AckOutcome::Acknowledged:
      return Failure::None;
    case link::AckOutcome::TimedOut:
      return Failure::Timeout;
    case link::AckOutcome::DeviceGone:
      return Failure::DeviceGone;
    case link::AckOutcome::Cancelled:
      return Failure::Cancelled;
    case link::AckOutcome::SendFailed:
      return Failure::Io;
  }
  // Reached only by a value outside the cases above, which then counts as a timeout rather than a
  // success.
  return Failure::Timeout;
}

bool Exchange(link::Programmer& programmer, std::span<const std::uint8_t> payload,
              std::chrono::milliseconds limit, std::stop_token cancel, StepFailure& where,
              link::AckResult* ack, SendWhen sendWhen) {
  link::AckResult result;
  const bool cancelled = sendWhen == SendWhen::NotCancelled && cancel.stop_requested();
  if (cancelled || programmer.Gone()) {
    // A device that is gone outranks a cancellation when both hold. Nothing was sent, so the other
    // status and the system error stay as the caller passed them.
    result.outcome = programmer.Gone() ? link::AckOutcome::DeviceGone : link::AckOutcome::Cancelled;
    where.sent = false;
  } else {
    result = programmer.Transact(payload, limit, std::move(cancel));
    where.sent = true;
    where.lastOtherStatus = result.lastOtherStatus;
    where.osError = result.send.osError;
  }
  where.failure = FailureOf(result.outcome);
  // Copied on failure and for an unsent payload too, so the caller can read the outcome in each
  // case.
  if (ack) *ack = result;
  return result.ok();
}

CommandResult Connect(link::Programmer& programmer, std::chrono::milliseconds limit,
                      std::stop_token cancel) {
  // If the token was triggered beforehand, the step is recorded as not sent, and the session then
  // does not count itself as connected.
  return Command(programmer, SessionStep::Connect, kConnectCommand, limit, std::move(cancel),
                 SendWhen::NotCancelled);
}

CommandResult Close(link::Programmer& programmer, std::chrono::milliseconds limit,
                    std::stop_token cancel) {
  // A token that is already triggered would cut the wait for the answer short, which is why a
  // cancelled session passes its abandon token here instead.
  return Command(programmer, SessionStep::Close, kCloseCommand, limit, std::move(cancel),
                 SendWhen::Always);
}

}  // namespace tessaline::protocol
