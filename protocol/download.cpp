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

DownloadResult Download(link::Programmer& programmer, const image::ImageSet& set, int chipIndex,
                        const DownloadOptions& options) {
  if (set.path().empty()) return Refused(Refusal::NoFile, Failure::Usage);
  if (chipIndex == image::ChipModelTable::kNoModel) {
    return Refused(Refusal::NoModel, Failure::Usage);
  }
  const auto model = image::ChipModelTable::At(chipIndex);
  if (!model) return Refused(Refusal::UnknownModel, Failure::Usage);
  if (set.lastLoadFailed()) return Refused(Refusal::ImageLoadFailed, Failure::Image);
  const image::FirmwareImage& image = set.image();
  return DownloadImage(programmer, image.bytes, image.length, model->deviceCode, options);
}

DownloadResult DownloadImage(link::Programmer& programmer, std::span<const std::uint8_t> buffer,
                             std::uint32_t length, std::uint8_t deviceCode,
                             const DownloadOptions& options) {
  if (length > kMaxImageLength || buffer.size() < BytesSent(length)) {
    return Refused(Refusal::TooLong, Failure::Image);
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
    if (options.cancel.stop_requested() || programmer.Gone()) {
      where.why = programmer.Gone() ? link::AckOutcome::DeviceGone : link::AckOutcome::Cancelled;
      where.sent = false;
    } else {
      const link::AckResult ack = programmer.Transact(payload, options.ackLimit, options.cancel);
      if (ack.ok()) return true;
      where.why = ack.outcome;
      where.lastOtherStatus = ack.lastOtherStatus;
    }
    where.blocks = result.blocksTotal;
    result.failure = FailureOf(where.why);
    result.failedAt = where;
    result.elapsed = Clock::now() - started;
    return false;
  };
  auto report = [&](std::uint32_t bytesDone) {
    if (!options.onProgress) return;
    options.onProgress({result.position, bytesDone, length, result.blocksDone, result.blocksTotal});
  };

  const std::uint8_t begin[] = {kBeginCommand};
  if (!exchange(begin, {.step = DownloadStep::Begin})) return result;
  const HeaderCommand header = MakeHeaderCommand(length, deviceCode);
  if (!exchange(header, {.step = DownloadStep::Header})) return result;
  report(0);

  for (const DataBlock& block : blocks) {
    if (!exchange(buffer.subspan(block.start, block.size),
                  {.step = DownloadStep::Block, .block = block.number, .address = block.start})) {
      return result;
    }
    ++result.blocksDone;
    result.position = block.position;
    report(block.bytesDone);
  }
  result.elapsed = Clock::now() - started;
  return result;
}

}  // namespace tessaline::protocol
