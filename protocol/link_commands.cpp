#include "protocol/link_commands.h"

#include <array>

#include "protocol/wire_format.h"

namespace tessaline::protocol {
namespace {

CommandResult Command(link::Programmer& programmer, std::uint8_t command,
                      std::chrono::milliseconds limit) {
  CommandResult result;
  if (programmer.Gone()) {
    result.ack.outcome = link::AckOutcome::DeviceGone;
  } else {
    const std::array<std::uint8_t, 1> payload{command};
    result.ack = programmer.Transact(payload, limit);
  }
  result.failure = FailureOf(result.ack.outcome);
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
  }
  return Failure::Timeout;
}

CommandResult Connect(link::Programmer& programmer, std::chrono::milliseconds limit) {
  return Command(programmer, kConnectCommand, limit);
}

CommandResult Close(link::Programmer& programmer, std::chrono::milliseconds limit) {
  return Command(programmer, kCloseCommand, limit);
}

}  // namespace tessaline::protocol
