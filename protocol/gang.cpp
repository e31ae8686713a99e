#include "protocol/gang.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace tessaline::protocol {
namespace {

using Clock = std::chrono::steady_clock;

// One programmer's whole run, on its own worker.
class MemberRun {
 public:
  MemberRun(link::HidBackend& backend, std::mutex& openMutex, std::size_t index,
            const GangImage& image, const GangOptions& options, GangMemberResult& result)
      : backend_(backend),
        openMutex_(openMutex),
        index_(index),
        image_(image),
        options_(options),
        result_(result) {}

  void Run() {
    const auto started = Clock::now();
    {
      std::unique_ptr<link::Programmer> programmer = Open();
      if (programmer) Exchange(*programmer);
      // The programmer goes here: its receive thread is joined and the device closed before
      // the member is reported as ended.
    }
    result_.elapsed = Clock::now() - started;
    progress_.failure = result_.failure;
    Report(result_.ok() ? GangStage::Done : GangStage::Failed);
  }

 private:
  void Report(GangStage stage) {
    progress_.stage = stage;
    if (options_.onProgress) options_.onProgress(index_, progress_);
  }

  void Fail(GangStep step, Failure failure) {
    result_.failedStep = step;
    result_.failure = failure;
  }

  std::unique_ptr<link::Programmer> Open() {
    Report(GangStage::Opening);
    if (options_.cancel.stop_requested()) {
      Fail(GangStep::Open, Failure::Cancelled);
      return nullptr;
    }
    link::ConnectResult connected;
    {
      // The HID library keeps process-wide state for enumeration and opening: one at a time.
      std::lock_guard lock(openMutex_);
      connected = link::ConnectDevice(backend_, result_.path);
    }
    const auto found =
        std::find_if(connected.attached.begin(), connected.attached.end(),
                     [&](const link::DeviceInfo& d) { return d.path == result_.path; });
    if (found != connected.attached.end()) result_.device = *found;
    result_.openStatus = connected.status;
    result_.alreadyOpen = connected.alreadyOpen;
    if (connected.status != link::ConnectStatus::Opened) {
      Fail(GangStep::Open, connected.failure());
      return nullptr;
    }
    return std::move(connected.programmer);
  }

  void Exchange(link::Programmer& programmer) {
    Report(GangStage::Connecting);
    if (options_.cancel.stop_requested()) {
      Fail(GangStep::Connect, Failure::Cancelled);
      return;
    }
    result_.connect = Connect(programmer, options_.ackLimit);
    if (!result_.connect.ok()) {
      Fail(GangStep::Connect, result_.connect.failure);
      return;
    }

    Report(GangStage::Downloading);
    DownloadOptions download;
    download.ackLimit = options_.ackLimit;
    download.cancel = options_.cancel;
    download.onProgress = [this](const DownloadProgress& p) {
      progress_.download = p;
      Report(GangStage::Downloading);
    };
    result_.download =
        DownloadImage(programmer, image_.buffer, image_.length, image_.deviceCode, download);
    result_.downloaded = result_.download.ok();
    if (!result_.download.ok()) Fail(GangStep::Download, result_.download.failure);

    // The link is closed whatever happened to the download (a cancelled one too), unless the
    // programmer is gone. A failure of the close counts only when all before it succeeded.
    if (result_.download.failure == Failure::DeviceGone || programmer.Gone()) {
      if (result_.ok()) {
        result_.close.failure = Failure::DeviceGone;
        result_.close.ack.outcome = link::AckOutcome::DeviceGone;
        Fail(GangStep::Close, Failure::DeviceGone);
      }
      return;
    }
    Report(GangStage::Closing);
    result_.close = Close(programmer, options_.ackLimit);
    result_.closeSent = true;
    if (!result_.close.ok() && result_.ok()) Fail(GangStep::Close, result_.close.failure);
  }

  link::HidBackend& backend_;
  std::mutex& openMutex_;
  const std::size_t index_;
  const GangImage& image_;
  const GangOptions& options_;
  GangMemberResult& result_;
  GangProgress progress_;
};

}  // namespace

std::vector<GangMemberResult> RunGang(link::HidBackend& backend, std::span<const std::string> paths,
                                      const GangImage& image, const GangOptions& options) {
  std::vector<GangMemberResult> results(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    results[i].path = paths[i];
    results[i].device.path = paths[i];
  }
  std::mutex openMutex;
  {
    std::vector<std::jthread> workers;
    workers.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      workers.emplace_back(
          [&, i] { MemberRun(backend, openMutex, i, image, options, results[i]).Run(); });
    }
    // Leaving the scope joins every worker.
  }
  return results;
}

std::size_t FirstFailed(std::span<const GangMemberResult> results) {
  const auto it = std::find_if(results.begin(), results.end(),
                               [](const GangMemberResult& r) { return !r.ok(); });
  return static_cast<std::size_t>(it - results.begin());
}

}  // namespace tessaline::protocol
