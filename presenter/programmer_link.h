#pragma once
// The window's programmer: opening it (Refresh, an arrival), following its removal, and the steps
// the window runs on it one button at a time: the connect command, the close command and the
// download. This is the one place where the window calls the link and the protocol.
//
// Open, Release and OnDeviceChange run on the UI thread; the steps run on the command thread
// while the UI thread leaves the programmer alone (it only calls NotifyRemoved).

#include <chrono>
#include <memory>
#include <stop_token>

#include "image/image_set.h"
#include "link/discovery.h"
#include "link/hid_backend.h"
#include "link/programmer.h"
#include "protocol/download.h"
#include "protocol/link_commands.h"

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
  bool IsOpen() const { return programmer_ != nullptr; }
  // Stops the receive thread and closes the device.
  void Release() { programmer_.reset(); }
  // The open programmer, for the diagnostic commands; null when none is open.
  link::Programmer* programmer() const { return programmer_.get(); }

  // What a hotplug event means for the open programmer.
  link::DeviceChangeAction OnDeviceChange(const link::DeviceEvent& event);
  // Any thread: every wait on the programmer ends at once, as after a removal.
  void NotifyRemoved();

  // --- Steps, each on its own -------------------------------------------------------------------
  protocol::CommandResult Connect(std::chrono::milliseconds limit, std::stop_token stop);
  protocol::CommandResult Close(std::chrono::milliseconds limit, std::stop_token stop);
  // `chipIndex` is the model whose device code the header announces.
  protocol::DownloadResult Download(const image::ImageSet& set, int chipIndex,
                                    const protocol::DownloadOptions& options);

 private:
  protocol::CommandResult Command(std::uint8_t command, std::chrono::milliseconds limit,
                                  std::stop_token stop);

  link::HidBackend& backend_;
  std::unique_ptr<link::Programmer> programmer_;
};

}  // namespace tessaline::presenter
