#include "protocol/session.h"

#include <algorithm>

#include "image/chip_model_table.h"
#include "link/lent_connection.h"
#include "protocol/wire_format.h"

namespace tessaline::protocol {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ImageChoice ChooseImage(const image::ImageSet& set, int chipIndex) {
  ImageChoice choice;
  const auto refuse = [&](Refusal refusal, Failure failure) {
    choice.refusal = refusal;
    choice.failure = failure;
    return choice;
  };
  if (set.path().empty()) return refuse(Refusal::NoFile, Failure::Usage);
  if (chipIndex == image::ChipModelTable::kNoModel) return refuse(Refusal::NoModel, Failure::Usage);
  const auto model = image::ChipModelTable::At(chipIndex);
  if (!model) return refuse(Refusal::UnknownModel, Failure::Usage);
  if (set.lastLoadFailed()) return refuse(Refusal::ImageLoadFailed, Failure::Image);
  choice.image = {set.image().bytes, set.image().length, model->deviceCode};
  if (const Refusal refusal = CheckImage(choice.image); refusal != Refusal::None) {
    return refuse(refusal, Failure::Image);
  }
  return choice;
}

Failure SessionOpen::failure() const {
  link::ConnectResult result;
  result.status = status;
  return result.failure();
}

SessionOpen Session::Open(link::HidBackend& backend, const std::optional<std::string>& path) {
  link::ConnectResult connected = link::ConnectDevice(backend, path);
  SessionOpen open;
  open.status = connected.status;
  open.alreadyOpen = connected.alreadyOpen;
  open.attached = std::move(connected.attached);
  open.chosen = std::move(connected.chosen);
  if (connected.programmer)
    open.session = std::make_unique<Session>(std::move(connected.programmer));
  return open;
}

Session::Session(std::unique_ptr<link::Programmer> programmer)
    : programmer_(std::move(programmer)) {}

// The programmer goes with the session: its receive thread is stopped and joined, the device
// closed.
Session::~Session() = default;

CommandResult Session::Connect(std::chrono::milliseconds limit, std::stop_token cancel) {
  CommandResult result = protocol::Connect(*programmer_, limit, std::move(cancel));
  // A connect whose wait was cancelled may have reached the programmer: it counts as connected,
  // so that the close command follows.
  connected_ = result.ok() ||
               (result.failure == Failure::Cancelled && result.failedAt && result.failedAt->sent);
  return result;
}

DownloadResult Session::Download(const SessionImage& image, const DownloadOptions& options) {
  return DownloadImage(*programmer_, image.buffer, image.length, image.deviceCode, options);
}

CommandResult Session::Close(std::chrono::milliseconds limit, std::stop_token cancel) {
  connected_ = false;
  return protocol::Close(*programmer_, limit, std::move(cancel));
}

namespace {

// One session from the start to the device closed, on the caller's thread.
class SessionRun {
 public:
  SessionRun(link::HidBackend* backend, const std::optional<std::string>& path,
             const SessionImage& image, const SessionOptions& options)
      : backend_(backend), image_(image), options_(options) {
    result_.path = path;
    if (path) result_.device.path = *path;
    result_.length = image.length;
    result_.deviceCode = image.deviceCode;
  }

  // The programmer held open by the caller, as `device`.
  void Held(link::HidConnection& held, const link::DeviceInfo& device) {
    held_ = &held;
    result_.device = device;
  }

  SessionResult Run() {
    const auto started = Clock::now();
    result_.refusal = CheckImage(image_);
    if (result_.refusal != Refusal::None) {
      result_.failure = Failure::Image;
    } else {
      std::unique_ptr<Session> session = Open();
      if (session) {
        Steps(*session);
        if (options_.beforeClosing) options_.beforeClosing(session->programmer());
      }
      // The session goes here: the receive thread is joined and the device closed before the
      // session is reported as ended.
    }
    result_.elapsed = Clock::now() - started;
    progress_.ended = true;
    progress_.failure = result_.failure;
    if (options_.onProgress) options_.onProgress(progress_);
    return std::move(result_);
  }

 private:
  void Report(SessionStep step) {
    progress_.step = step;
    if (options_.onProgress) options_.onProgress(progress_);
  }

  // The first failure is the session's; later ones (a close after a failed download) are not.
  void Fail(const StepFailure& where) {
    if (!result_.ok()) return;
    result_.failure = where.failure;
    result_.failedAt = where;
  }

  std::unique_ptr<Session> Open() {
    Report(SessionStep::Open);
    if (options_.cancel.stop_requested()) {
      Fail({.step = SessionStep::Open, .failure = Failure::Cancelled, .sent = false});
      return nullptr;
    }
    if (held_) {
      // Held by the caller since before the session: it lends the connection.
      result_.openStatus = link::ConnectStatus::Opened;
      result_.attached = 1;
      return std::make_unique<Session>(std::make_unique<link::Programmer>(
          std::make_unique<link::LentConnection>(*held_), result_.device));
    }
    SessionOpen open = Session::Open(*backend_, result_.path);
    result_.openStatus = open.status;
    result_.alreadyOpen = open.alreadyOpen;
    result_.attached = open.attached.size();
    // The programmer found is named whether it opened or not (no permission, held, ...).
    if (open.session) {
      result_.device = open.session->device();
    } else if (open.chosen) {
      result_.device = *open.chosen;
    }
    if (!open.session) Fail({.step = SessionStep::Open, .failure = open.failure(), .sent = false});
    return std::move(open.session);
  }

  void Steps(Session& session) {
    Report(SessionStep::Connect);
    const CommandResult connect = session.Connect(options_.ackLimit, options_.cancel);
    if (!connect.ok()) Fail(*connect.failedAt);

    if (connect.ok()) {
      Report(SessionStep::Begin);
      DownloadOptions download;
      download.ackLimit = options_.ackLimit;
      download.cancel = options_.cancel;
      download.onProgress = [this](const DownloadProgress& p) {
        progress_.download = p;
        Report(SessionStep::Block);
      };
      const DownloadResult downloaded = session.Download(image_, download);
      result_.blocksTotal = downloaded.blocksTotal;
      result_.blocksDone = downloaded.blocksDone;
      result_.downloadTime = downloaded.elapsed;
      result_.downloaded = downloaded.ok();
      if (!downloaded.ok()) Fail(*downloaded.failedAt);
    }

    // The link is closed whatever happened after the connect command went out (a cancelled
    // session too), unless the programmer is gone or never answered the connect command.
    if (!session.connected()) return;
    if (session.programmer().Gone()) {
      Fail({.step = SessionStep::Close, .failure = Failure::DeviceGone, .sent = false});
      return;
    }
    // After a cancellation the close command still goes out, but its answer is awaited only
    // briefly, and a second request (`abandon`) ends even that.
    const bool cancelled = options_.cancel.stop_requested();
    const auto limit =
        cancelled ? std::min(options_.ackLimit, kCloseLimitAfterCancel) : options_.ackLimit;
    Report(SessionStep::Close);
    const CommandResult close =
        session.Close(limit, cancelled ? options_.abandon : options_.cancel);
    result_.closeSent = !close.failedAt || close.failedAt->sent;
    if (!close.ok()) Fail(*close.failedAt);
  }

  link::HidBackend* backend_;  // null when held_ is given
  link::HidConnection* held_ = nullptr;
  const SessionImage& image_;
  const SessionOptions& options_;
  SessionResult result_;
  SessionProgress progress_;
};

}  // namespace

SessionResult RunSession(link::HidBackend& backend, const std::optional<std::string>& path,
                         const SessionImage& image, const SessionOptions& options) {
  return SessionRun(&backend, path, image, options).Run();
}

SessionResult RunSession(link::HidConnection& held, const link::DeviceInfo& device,
                         const SessionImage& image, const SessionOptions& options) {
  SessionRun run(nullptr, device.path, image, options);
  run.Held(held, device);
  return run.Run();
}

}  // namespace tessaline::protocol
