#include "presenter/programmer_link.h"

namespace tessaline::presenter {

link::ConnectStatus ProgrammerLink::Open() {
  protocol::SessionOpen open = protocol::Session::Open(backend_);
  if (open.session) session_ = std::move(open.session);
  lastChosen_ = std::move(open.chosen);
  return open.status;
}

link::DeviceChangeAction ProgrammerLink::OnDeviceChange(const link::DeviceEvent& event) {
  // The `link::` prefix is needed: without it the name finds this member function, not the free
  // one. The programmer passed is null when none is open.
  return link::OnDeviceChange(backend_, event, programmer());
}

void ProgrammerLink::NotifyRemoved() {
  if (session_) session_->programmer().NotifyRemoved();
}

namespace {

// A step asked of a programmer that is not open: as if it had gone.
protocol::CommandResult Gone(protocol::SessionStep step) {
  protocol::CommandResult result;
  result.failure = Failure::DeviceGone;
  // The outcome is set beside the failure, so a caller that reads only the acknowledgement sees
  // the same answer.
  result.ack.outcome = link::AckOutcome::DeviceGone;
  result.failedAt =
      protocol::StepFailure{.step = step, .failure = Failure::DeviceGone, .sent = false};
  return result;
}

}  // namespace

protocol::CommandResult ProgrammerLink::Connect(std::chrono::milliseconds limit,
                                                std::stop_token cancel) {
  if (!session_) return Gone(protocol::SessionStep::Connect);
  return session_->Connect(limit, std::move(cancel));
}

protocol::CommandResult ProgrammerLink::Close(std::chrono::milliseconds limit,
                                              std::stop_token cancel) {
  if (!session_) return Gone(protocol::SessionStep::Close);
  return session_->Close(limit, std::move(cancel));
}

protocol::DownloadResult ProgrammerLink::Download(const protocol::SessionImage& image,
                                                  const protocol::DownloadOptions& options) {
  if (!session_) {
    protocol::DownloadResult gone;
    gone.failure = Failure::DeviceGone;
    // Begin is named as the failed step, with `sent` false, since nothing went out.
    gone.failedAt = protocol::StepFailure{
        .step = protocol::SessionStep::Begin, .failure = Failure::DeviceGone, .sent = false};
    return gone;
  }
  return session_->Download(image, options);
}

}  // namespace tessaline::presenter
