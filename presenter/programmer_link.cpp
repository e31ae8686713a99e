#include "presenter/programmer_link.h"

#include <array>

#include "protocol/wire_format.h"

namespace tessaline::presenter {

link::ConnectStatus ProgrammerLink::Open() {
  link::ConnectResult result = link::ConnectDevice(backend_);
  if (result.status == link::ConnectStatus::Opened) programmer_ = std::move(result.programmer);
  return result.status;
}

link::DeviceChangeAction ProgrammerLink::OnDeviceChange(const link::DeviceEvent& event) {
  return link::OnDeviceChange(backend_, event, programmer_.get());
}

void ProgrammerLink::NotifyRemoved() {
  if (programmer_) programmer_->NotifyRemoved();
}

protocol::CommandResult ProgrammerLink::Command(std::uint8_t command,
                                                std::chrono::milliseconds limit,
                                                std::stop_token stop) {
  protocol::CommandResult result;
  if (!programmer_ || programmer_->Gone()) {
    result.ack.outcome = link::AckOutcome::DeviceGone;
  } else if (stop.stop_requested()) {
    result.ack.outcome = link::AckOutcome::Cancelled;
  } else {
    const std::array<std::uint8_t, 1> payload{command};
    result.ack = programmer_->Transact(payload, limit, std::move(stop));
  }
  result.failure = protocol::FailureOf(result.ack.outcome);
  return result;
}

protocol::CommandResult ProgrammerLink::Connect(std::chrono::milliseconds limit,
                                                std::stop_token stop) {
  return Command(protocol::kConnectCommand, limit, std::move(stop));
}

protocol::CommandResult ProgrammerLink::Close(std::chrono::milliseconds limit,
                                              std::stop_token stop) {
  return Command(protocol::kCloseCommand, limit, std::move(stop));
}

protocol::DownloadResult ProgrammerLink::Download(const image::ImageSet& set, int chipIndex,
                                                  const protocol::DownloadOptions& options) {
  if (!programmer_) {
    protocol::DownloadResult gone;
    gone.failure = Failure::DeviceGone;
    return gone;
  }
  return protocol::Download(*programmer_, set, chipIndex, options);
}

}  // namespace tessaline::presenter
