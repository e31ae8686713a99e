#pragma once
// A gang download: the same image into several programmers at once, as a production line does
// with a hub full of them. Each programmer gets a worker of its own that opens it, connects,
// downloads, closes the link and closes the device, with its own time limits and its own result.
// A programmer that fails (unplugged, silent, refused) ends only its own worker; the others go on.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/failure.h"
#include "link/discovery.h"
#include "link/hid_backend.h"
#include "protocol/download.h"
#include "protocol/link_commands.h"

namespace tessaline::protocol {

// Where one programmer of the gang is.
enum class GangStage : std::uint8_t {
  Opening,      // finding and opening the device
  Connecting,   // connect command sent, waiting for its acknowledgement
  Downloading,  // begin, header and the data blocks
  Closing,      // close command
  Done,         // every step acknowledged, device closed
  Failed,       // stopped at a step (GangMemberResult says which and why), device closed
};

// The step at which a programmer's run stopped.
enum class GangStep : std::uint8_t { Open, Connect, Download, Close };

struct GangProgress {
  GangStage stage = GangStage::Opening;
  DownloadProgress download;        // from Downloading on: the last progress of the download
  Failure failure = Failure::None;  // Failed: why
};

// The image every programmer of the gang receives: `length` bytes of `buffer` (which holds
// BytesSent(length) bytes) with the chip's device code. Shared read-only by the workers.
struct GangImage {
  std::span<const std::uint8_t> buffer;
  std::uint32_t length = 0;
  std::uint8_t deviceCode = 0;
};

struct GangOptions {
  // Limit of each wait for an acknowledgement, for each programmer on its own.
  std::chrono::milliseconds ackLimit = link::kDefaultAckTimeout;
  // A request stops every programmer between two payloads; each link that was connected is then
  // closed with the close command.
  std::stop_token cancel;
  // Called on the worker of programmer `member` (its index in the paths given) at each change of
  // stage and after each acknowledged block. Workers call it concurrently: the callee
  // synchronises what it shares.
  std::function<void(std::size_t member, const GangProgress&)> onProgress;
};

struct GangMemberResult {
  std::string path;         // as asked
  link::DeviceInfo device;  // as found by enumeration (serial, product); path only if not found
  Failure failure = Failure::None;
  GangStep failedStep = GangStep::Open;  // when failure is not None
  // Open: how finding and opening it went.
  link::ConnectStatus openStatus = link::ConnectStatus::Opened;
  bool alreadyOpen = false;  // OpenFailed because this process holds it open already
  CommandResult connect;     // the connect command (when the device was opened)
  DownloadResult download;   // the download (when connected)
  CommandResult close;       // the close command (DeviceGone when it went before the close)
  bool closeSent = false;
  // The whole image was acknowledged. Also true when only the close command failed afterwards.
  bool downloaded = false;
  std::chrono::steady_clock::duration elapsed{};  // from the worker's start to the device closed

  bool ok() const { return failure == Failure::None; }
};

// Runs one worker per path, in parallel, and returns when all have ended, with one result per
// path in the order given. Paths should be distinct: a path given twice fails as already open.
std::vector<GangMemberResult> RunGang(link::HidBackend& backend, std::span<const std::string> paths,
                                      const GangImage& image, const GangOptions& options = {});

// The member whose failure speaks for the whole gang: the first in the order given that failed
// (not the first to fail in time), or results.size() when all succeeded.
std::size_t FirstFailed(std::span<const GangMemberResult> results);

}  // namespace tessaline::protocol
