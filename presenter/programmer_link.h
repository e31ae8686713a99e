#pragma once
// The window's programmer: opening it (Refresh, an arrival), following its removal, and the steps
// of a download session that the window takes one button at a time: the connect command, the
// download and the close command (protocol/session.h). The one place where the window reaches
// the link and the protocol.
//
// Open, Release and OnDeviceChange run on the UI thread; the steps run on the command thread
// while the UI thread leaves the session alone (it only calls NotifyRemoved).

#include <chrono>
#include <memory>
#include <stop_token>

#include "link/discovery.h"
#include "link/hid_backend.h"
#include "link/programmer.h"
#include "protocol/download.h"
#include "protocol/link_commands.h"
#include "protocol/session.h"

namespace tessaline::presenter {

class ProgrammerLink {
 public:
  explicit ProgrammerLink(link::HidBackend& backend) : backend_(backend) {}
  ~ProgrammerLink() { Release(); }
  ProgrammerLink(const ProgrammerLink&) = delete;
  ProgrammerLink& operator=(const ProgrammerLink&) = delete;

  // Counts the attached programmers and opens the single one; keeps it when opened (its receive
  // thread runs then).
  link::ConnectStatus Open();
  // The programmer the last Open picked, whether it opened or was refused; none when none was.
  const std::optional<link::DeviceInfo>& lastChosen() const { return lastChosen_; }
  bool IsOpen() const { return session_ != nullptr; }
  // Stops the receive thread and closes the device; sends nothing.
  void Release() { session_.reset(); }
  // The open programmer, for the diagnostic commands; null when none is open.
  link::Programmer* programmer() const { return session_ ? &session_->programmer() : nullptr; }
  // The connect command went out (acknowledged, or its wait cut short) and no close since.
  bool connected() const { return session_ && session_->connected(); }

  // What a hotplug event means for the open programmer.
  link::DeviceChangeAction OnDeviceChange(const link::DeviceEvent& event);
  // Any thread: every wait on the programmer ends at once, as after a removal.
  void NotifyRemoved();

  // --- Steps, each on its own -------------------------------------------------------------------
  protocol::CommandResult Connect(std::chrono::milliseconds limit, std::stop_token cancel);
  // The close command goes out even when `cancel` was triggered before; the token then only
  // ends the wait for its answer.
  protocol::CommandResult Close(std::chrono::milliseconds limit, std::stop_token cancel);
  protocol::DownloadResult Download(const protocol::SessionImage& image,
                                    const protocol::DownloadOptions& options);

 private:
  link::HidBackend& backend_;
  std::unique_ptr<protocol::Session> session_;
  std::optional<link::DeviceInfo> lastChosen_;
};

}  // namespace tessaline::presenter
