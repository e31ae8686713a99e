#include "protocol/download.h"

#include "image/chip_model_table.h"
#include "protocol/link_commands.h"
#include "protocol/wire_format.h"

namespace tessaline::protocol {
namespace {

using Clock = std::chrono::steady_clock;

DownloadResult Refused(Refusal refusal, Failure failure) {
  DownloadResult result;
  result.refusal = refusal;
  result.failure = failure;
  return result;
}

}  // namespace

Refusal CheckImage(const SessionImage& image) {
  if (image.length > kMaxImageLength || image.buffer.size() < BytesSent(image.length)) {
    return Refusal::TooLong;
  }
  if (image.length == 0) return Refusal::EmptyImage;
  return Refusal::None;
}

DownloadResult DownloadImage(link::Programmer& programmer, std::span<const std::uint8_t> buffer,
                             std::uint32_t length, std::uint8_t deviceCode,
                             const DownloadOptions& options) {
  // This check also keeps the subspan calls below in range: a buffer shorter than
  // BytesSent(length) is refused before anything is sent.
  if (const Refusal refusal = CheckImage({buffer, length, deviceCode}); refusal != Refusal::None) {
    return Refused(refusal, Failure::Image);
  }

  DownloadResult result;
  result.length = length;
  result.deviceCode = deviceCode;
  const std::vector<DataBlock> blocks = PlanBlocks(length);
  result.blocksTotal = static_cast<std::uint32_t>(blocks.size());
  const auto started = Clock::now();

  // One payload and its acknowledgement; false (with the failure recorded) if it did not end
  // with one.
  auto exchange = [&](std::span<const std::uint8_t> payload, StepFailure where) {
    where.blocks = result.blocksTotal;
    // The token is copied for each payload, so a cancellation between two blocks is seen before
    // the next one goes out.
    if (Exchange(programmer, payload, options.ackLimit, options.cancel, where)) return true;
    result.failure = where.failure;
    result.failedAt = where;
    result.elapsed = Clock::now() - started;
    return false;
  };
  auto report = [&](std::uint32_t bytesDone) {
    if (!options.onProgress) return;
    options.onProgress({result.position, bytesDone, length, result.blocksDone, result.blocksTotal});
  };

  const std::uint8_t begin[] = {kBeginCommand};
  if (!exchange(begin, {.step = SessionStep::Begin})) return result;
  const HeaderCommand header = MakeHeaderCommand(length, deviceCode);
  if (!exchange(header, {.step = SessionStep::Header})) return result;
  report(0);

  for (const DataBlock& block : blocks) {
    if (!exchange(buffer.subspan(block.start, block.size),
                  {.step = SessionStep::Block, .block = block.number, .address = block.start})) {
      return result;
    }
    // Counted only once acknowledged: if the fourth of ten blocks times out, the result says 3 of
    // 10 and keeps the third block's position.
    ++result.blocksDone;
    result.position = block.position;
    report(block.bytesDone);
  }
  result.elapsed = Clock::now() - started;
  return result;
}

}  // namespace tessaline::protocol
