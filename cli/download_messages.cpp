#include "cli/download_messages.h"

#include "cli/hex_number.h"

namespace tessaline::cli {
namespace {

std::string WhatNow(Failure failure) {
  switch (failure) {
    case Failure::Timeout:
      return "the download was stopped; replug the programmer and run the download again from "
             "the start (a block is never sent twice)";
    case Failure::DeviceGone:
      return "plug the programmer in again and run the download again";
    case Failure::Cancelled:
      return "run the download again to send the whole image";
    default:
      return "";
  }
}

}  // namespace

std::string DescribeLimit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

std::string DescribeConnectFailure(const link::ConnectResult& result,
                                   const std::optional<std::string>& path, bool simulated) {
  const std::string which = path ? *path : "the programmer";
  switch (result.status) {
    case link::ConnectStatus::Opened:
      return "";
    case link::ConnectStatus::NoProgrammer:
      if (path) {
        return "no programmer at " + *path + "; `tessaline-cli list` shows the attached ones";
      }
      return std::string("no programmer (USB 10c4:8468) attached: plug it in") +
             (simulated ? "" : " and check `lsusb -d 10c4:8468`") +
             ", or let the command wait for it with --wait SECONDS";
    case link::ConnectStatus::SeveralProgrammers:
      return std::to_string(result.attached.size()) +
             " programmers attached: pick one with --device PATH (`tessaline-cli list` shows "
             "them) or unplug all but one";
    case link::ConnectStatus::PermissionDenied:
      return "no permission to open " + which +
             ": install the udev rule 70-tessaline.rules (README, \"Linux permissions\"), then "
             "unplug and replug the programmer";
    case link::ConnectStatus::OpenFailed:
      return "could not open " + which +
             ": replug it, and close any other program that holds it open";
  }
  return "";
}

std::string DescribeCommandFailure(const char* command, const protocol::CommandResult& result,
                                   std::chrono::milliseconds limit) {
  const std::string what = std::string("the ") + command + " command";
  switch (result.failure) {
    case Failure::Timeout: {
      std::string text =
          "no answer from the programmer to " + what + " within " + DescribeLimit(limit);
      if (result.ack.lastOtherStatus) {
        text += " (it answered with status " + Hex(*result.ack.lastOtherStatus, 2) + ", not 0xAA)";
      }
      return text + ": replug the programmer and try again";
    }
    case Failure::DeviceGone:
      return "the programmer was unplugged during " + what + ": plug it in again and try again";
    case Failure::Cancelled:
      return what + " was cancelled";
    default:
      return "";
  }
}

std::string DescribeStep(const protocol::StepFailure& where) {
  switch (where.step) {
    case protocol::DownloadStep::Begin:
      return "the begin command";
    case protocol::DownloadStep::Header:
      return "the header command";
    case protocol::DownloadStep::Block:
      return "block " + std::to_string(where.block) + " of " + std::to_string(where.blocks) +
             " (address " + Hex(where.address, 5) + ")";
  }
  return "";
}

std::string DescribeDownloadFailure(const protocol::DownloadResult& result,
                                    std::chrono::milliseconds limit) {
  using protocol::Refusal;
  switch (result.refusal) {
    case Refusal::None:
      break;
    case Refusal::NoFile:
      return "no HEX file given";
    case Refusal::NoModel:
    case Refusal::UnknownModel:
      return "no chip model given: pass --chip MODEL (`tessaline-cli chips` lists them)";
    case Refusal::ImageLoadFailed:
      return "the image did not load cleanly and is not downloaded: fix the HEX file first";
    case Refusal::TooLong:
      return "the image is too long for the programmer";
  }
  if (!result.failedAt) return "";
  const protocol::StepFailure& where = *result.failedAt;
  std::string text;
  switch (result.failure) {
    case Failure::Timeout:
      text = "no answer from the programmer to " + DescribeStep(where) + " within " +
             DescribeLimit(limit);
      if (where.lastOtherStatus) {
        text += " (it answered with status " + Hex(*where.lastOtherStatus, 2) + ", not 0xAA)";
      }
      break;
    case Failure::DeviceGone:
      text = std::string("the programmer was unplugged ") + (where.sent ? "during " : "before ") +
             DescribeStep(where);
      break;
    case Failure::Cancelled:
      text = std::string(where.sent ? "cancelled while waiting for the answer to "
                                    : "cancelled before ") +
             DescribeStep(where);
      break;
    default:
      break;
  }
  const std::string next = WhatNow(result.failure);
  return next.empty() ? text : text + ": " + next;
}

nlohmann::ordered_json StepJson(const protocol::StepFailure& where) {
  static constexpr const char* kSteps[] = {"begin", "header", "block"};
  static constexpr const char* kWhy[] = {"acknowledged", "timeout", "device-gone", "cancelled"};
  nlohmann::ordered_json step;
  step["step"] = kSteps[static_cast<int>(where.step)];
  if (where.step == protocol::DownloadStep::Block) {
    step["block"] = where.block;
    step["blocks"] = where.blocks;
    step["address"] = where.address;
  }
  step["why"] = kWhy[static_cast<int>(where.why)];
  step["sent"] = where.sent;
  if (where.lastOtherStatus) step["lastStatus"] = *where.lastOtherStatus;
  return step;
}

}  // namespace tessaline::cli
