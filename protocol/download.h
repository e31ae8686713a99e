#pragma once
// The download: the begin command (0x02), the header command (0x03, image length, device code)
// and the image in data blocks (wire_format.h), each payload sent and acknowledged before the
// next. One call runs the whole exchange on the caller's thread; a session (session.h) runs it
// between the connect and the close command.
//
// Every wait has a time limit and ends at once on a cancellation, a removal or a failed write. A
// block is never sent twice: the protocol has no sequence numbers, so a block sent again could be
// stored twice. After a failure the caller closes the link and the operator starts the download
// again from the beginning.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>

#include "core/failure.h"
#include "image/image_set.h"
#include "link/programmer.h"
#include "protocol/session_step.h"

namespace tessaline::protocol {

// Why a download did not start.
enum class Refusal : std::uint8_t {
  None,
  NoFile,           // no HEX file chosen (the windows say MsgId::ChooseHexFile)
  NoModel,          // no chip model chosen, index -1 (MsgId::ChooseChip)
  UnknownModel,     // an index outside the chip model table
  ImageLoadFailed,  // the last load of the image set failed: its buffer is not the file's
  TooLong,          // the length does not fit the header's 24 bits, or the buffer is short
  EmptyImage,       // the image is 0 bytes long (a file with only an end-of-file record)
};

// What a session downloads: `length` image bytes of `buffer` (which holds BytesSent(length)
// bytes: the last block's extra byte) with the chip's device code. Read only; several sessions
// may share one.
struct SessionImage {
  std::span<const std::uint8_t> buffer;
  std::uint32_t length = 0;
  std::uint8_t deviceCode = 0;
};

// Whether `image` may be downloaded at all: None, TooLong or EmptyImage.
Refusal CheckImage(const SessionImage& image);

struct DownloadProgress {
  int position = 0;  // the window's progress position: 0 before the first block, then 1 to 100
  std::uint32_t bytesDone = 0;
  std::uint32_t bytesTotal = 0;
  std::uint32_t blocksDone = 0;
  std::uint32_t blocksTotal = 0;
};

struct DownloadOptions {
  // Limit of each wait for an acknowledgement.
  std::chrono::milliseconds ackLimit = link::kDefaultAckTimeout;
  // Ends the download at once: between payloads, or during the wait for an answer (the payload
  // itself is never cut in the middle).
  std::stop_token cancel;
  // Called on the caller's thread: once with position 0 after the header is acknowledged, then
  // after each acknowledged block.
  std::function<void(const DownloadProgress&)> onProgress;
};

struct DownloadResult {
  Failure failure = Failure::None;  // None, Usage or Image (refused), Timeout, DeviceGone,
                                    // Cancelled, Io (a payload could not be written)
  Refusal refusal = Refusal::None;
  std::optional<StepFailure> failedAt;  // step Begin, Header or Block
  std::uint32_t length = 0;
  std::uint8_t deviceCode = 0;
  std::uint32_t blocksTotal = 0;
  std::uint32_t blocksDone = 0;
  int position = 0;  // the last progress position
  // From the begin command to the last acknowledgement (or the failure).
  std::chrono::steady_clock::duration elapsed{};

  bool ok() const { return failure == Failure::None; }
};

// The exchange itself: `length` image bytes from `buffer` with `deviceCode`. The buffer must
// hold BytesSent(length) bytes (the last block's extra byte); an empty image is refused.
DownloadResult DownloadImage(link::Programmer& programmer, std::span<const std::uint8_t> buffer,
                             std::uint32_t length, std::uint8_t deviceCode,
                             const DownloadOptions& options = {});

}  // namespace tessaline::protocol
