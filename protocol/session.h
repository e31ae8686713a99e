#pragma once
// One download session: find and open one programmer, send the connect command, download the
// image, send the close command and close the device. Every front end runs this and nothing
// else: the command line's single download, the production line's engine (one session per
// programmer, station/station.h: the station and the gang download), the fault soak, and the
// window, which takes the steps one by one through Session (Connect and Close are buttons of
// their own there).
//
// Every wait ends at its limit, at once when the device goes, at once when a write fails, and
// at once on a cancellation. After a cancellation nothing more is sent but the close command,
// whose answer is awaited at most kCloseLimitAfterCancel, or until `abandon` is triggered.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/failure.h"
#include "image/image_set.h"
#include "link/discovery.h"
#include "link/hid_backend.h"
#include "link/programmer.h"
#include "protocol/download.h"
#include "protocol/link_commands.h"
#include "protocol/session_step.h"

namespace tessaline::protocol {

// How long the close command's answer is awaited once the session was cancelled.
inline constexpr std::chrono::milliseconds kCloseLimitAfterCancel{1000};

// The image of a loaded set for the model at `chipIndex`, as the window's Download checks it:
// a file chosen, a model chosen, the last load good, and then CheckImage.
struct ImageChoice {
  Refusal refusal = Refusal::None;
  Failure failure = Failure::None;  // Usage (no file, no model) or Image (the rest)
  SessionImage image;               // when refusal is None
  bool ok() const { return refusal == Refusal::None; }
};
ImageChoice ChooseImage(const image::ImageSet& set, int chipIndex);

// Where a session is, told through SessionOptions::onProgress: at the start of every step,
// after each acknowledged block, and once more when the session has ended (the device closed).
struct SessionProgress {
  SessionStep step = SessionStep::Open;  // the step under way; once ended, the last one taken
  DownloadProgress download;             // the download's latest progress (from the header on)
  bool ended = false;
  Failure failure = Failure::None;  // once ended: how the session went
};

struct SessionOptions {
  // Limit of each wait for an acknowledgement.
  std::chrono::milliseconds ackLimit = link::kDefaultAckTimeout;
  // Ends the step under way at once, whatever it waits for; then only the close command goes
  // out (when the connect command did), its answer awaited at most kCloseLimitAfterCancel.
  std::stop_token cancel;
  // Ends that last wait for the close command's answer at once (a second Ctrl-C).
  std::stop_token abandon;
  // Called on the session's thread.
  std::function<void(const SessionProgress&)> onProgress;
  // Called on the session's thread with the open programmer once its last step is over, just
  // before the device is closed: what was sent can still be read from its OUT history.
  std::function<void(const link::Programmer&)> beforeClosing;
};

struct SessionResult {
  std::optional<std::string> path;  // the programmer asked for; none: the single attached one
  link::DeviceInfo device;          // as found (path, serial, product); path empty if none was
  Failure failure = Failure::None;
  // Where and why the session failed (set whenever failure is not None, except for a refused
  // image). The first failure counts: a close command that fails after a failed download does
  // not replace it.
  std::optional<StepFailure> failedAt;
  Refusal refusal = Refusal::None;  // the image was refused before anything was opened
  // How finding and opening went.
  link::ConnectStatus openStatus = link::ConnectStatus::NoProgrammer;
  bool alreadyOpen = false;  // OpenFailed because this process holds that programmer already
  std::size_t attached = 0;  // programmers the enumeration saw
  std::uint32_t length = 0;
  std::uint8_t deviceCode = 0;
  std::uint32_t blocksTotal = 0;
  std::uint32_t blocksDone = 0;
  // Every block was acknowledged (also when only the close command failed afterwards).
  bool downloaded = false;
  bool closeSent = false;
  std::chrono::steady_clock::duration downloadTime{};  // begin command to its last answer
  std::chrono::steady_clock::duration elapsed{};       // the whole session, device closed

  bool ok() const { return failure == Failure::None; }
};

// The whole session on the caller's thread. Returns once the device is closed and its receive
// thread joined.
SessionResult RunSession(link::HidBackend& backend, const std::optional<std::string>& path,
                         const SessionImage& image, const SessionOptions& options = {});

// The same on a programmer that the caller holds open already (link::OpenExclusive) as
// `device`: nothing is looked for nor opened, and the connection stays open when the session
// ends (its receive thread joined), for the caller to keep from other programs for as long as it
// wants (the station: until the programmer is taken out).
SessionResult RunSession(link::HidConnection& held, const link::DeviceInfo& device,
                         const SessionImage& image, const SessionOptions& options = {});

class Session;

// What Session::Open found.
struct SessionOpen {
  link::ConnectStatus status = link::ConnectStatus::NoProgrammer;
  bool alreadyOpen = false;
  std::vector<link::DeviceInfo> attached;
  std::optional<link::DeviceInfo> chosen;  // the programmer picked, opened or refused
  std::unique_ptr<Session> session;        // when Opened
  Failure failure() const;
};

// One open programmer, for a caller that takes the steps one by one (the window). Ending it
// stops and joins the receive thread and closes the device; it sends nothing.
class Session {
 public:
  // Finds the programmer at `path`, or the single attached one, and opens it (the backend itself
  // keeps the calls into a HID library with process-wide state one at a time).
  static SessionOpen Open(link::HidBackend& backend, const std::optional<std::string>& path = {});
  // Takes over a programmer opened by link::ConnectDevice.
  explicit Session(std::unique_ptr<link::Programmer> programmer);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  link::Programmer& programmer() const { return *programmer_; }
  const link::DeviceInfo& device() const { return programmer_->info(); }
  // The connect command was acknowledged (or its wait cancelled) and no close command since.
  bool connected() const { return connected_; }

  CommandResult Connect(std::chrono::milliseconds limit = link::kDefaultAckTimeout,
                        std::stop_token cancel = {});
  // Begin, header and the data blocks (see protocol/download.h).
  DownloadResult Download(const SessionImage& image, const DownloadOptions& options = {});
  CommandResult Close(std::chrono::milliseconds limit = link::kDefaultAckTimeout,
                      std::stop_token cancel = {});

 private:
  std::unique_ptr<link::Programmer> programmer_;
  bool connected_ = false;
};

}  // namespace tessaline::protocol
