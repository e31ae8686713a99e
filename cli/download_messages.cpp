#include "cli/download_messages.h"

#include <system_error>

#include "cli/exit_codes.h"
#include "cli/hex_number.h"
#include "cli/platform.h"
#include "core/os_error_text.h"
#include "core/utf8_path.h"

namespace tessaline::cli {
namespace {

using protocol::SessionStep;

// Open, Connect and Close fall outside: they get the shorter advice in WhatNow and no block count
// in StepJson.
bool IsDownloadStep(SessionStep step) {
  return step == SessionStep::Begin || step == SessionStep::Header || step == SessionStep::Block;
}

// What to do after a failed step.
std::string WhatNow(const protocol::StepFailure& where) {
  // Advice depends on whether the image was under way: a timeout at block 3 asks for a new run
  // from the start, one at the connect command only for another try. An empty result makes
  // DescribeSessionFailure leave out the colon as well.
  const bool download = IsDownloadStep(where.step);
  switch (where.failure) {
    case Failure::Timeout:
      return download ? "the download was stopped; replug the programmer and run the download "
                        "again from the start (a block is never sent twice)"
                      : "replug the programmer and try again";
    case Failure::DeviceGone:
      return download ? "plug the programmer in again and run the download again"
                      : "plug it in again and try again";
    case Failure::Cancelled:
      return download ? "run the download again to send the whole image" : "";
    case Failure::Io:
      return "replug the programmer and run the download again";
    default:
      return "";
  }
}

// The `sent` flag chooses the words: an unplugged programmer reads "during block 3 of 8 ..." once
// the step was sent and "before block 3 of 8 ..." otherwise.
std::string StepText(const protocol::StepFailure& where) {
  const std::string step = DescribeStep(where);
  std::string text;
  switch (where.failure) {
    case Failure::Timeout:
      text = "no answer from the programmer to " + step;
      break;
    case Failure::DeviceGone:
      text = std::string("the programmer was unplugged ") + (where.sent ? "during " : "before ") +
             step;
      break;
    case Failure::Cancelled:
      text =
          (where.sent ? "cancelled while waiting for the answer to " : "cancelled before ") + step;
      break;
    case Failure::Io:
      text = "could not send " + step + " to the programmer";
      break;
    default:
      text = step + " failed";
      break;
  }
  if (where.osError.failed()) text += " (" + OsErrorText(where.osError) + ")";
  return text;
}

}  // namespace

// Only whole seconds are shown as seconds: 5000 gives "5 s", but 1500 gives "1500 ms", so nothing
// is rounded away.
std::string DescribeLimit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

std::string DescribeConnectFailure(link::ConnectStatus status, bool alreadyOpen,
                                   std::size_t attached, const std::optional<std::string>& path,
                                   bool simulated) {
  const std::string which = path ? *path : "the programmer";
  switch (status) {
    case link::ConnectStatus::Opened:
      return "";
    case link::ConnectStatus::NoProgrammer:
      if (path) {
        return "no programmer at " + *path + "; `tessaline-cli list` shows the attached ones";
      }
      return std::string("no programmer (USB 10c4:8468) attached: plug it in") +
             (simulated ? "" : " and check " + std::string(SeeAttachedHint())) +
             ", or let the command wait for it with --wait SECONDS";
    case link::ConnectStatus::SeveralProgrammers:
      return std::to_string(attached) +
             " programmers attached: pick one with --device PATH (`tessaline-cli list` shows "
             "them) or unplug all but one";
    case link::ConnectStatus::PermissionDenied:
      return "no permission to open " + which + ": " + PermissionHint(path.value_or(""));
    case link::ConnectStatus::OpenFailed:
      if (alreadyOpen) return which + " is given more than once";
      return "could not open " + which +
             ": replug it, and close any other program that holds it open";
    case link::ConnectStatus::InUse:
      return "another program holds " + which +
             " (another tessaline-cli, the window or a station): it is not opened while that "
             "program has it; run the command again once it is done";
  }
  return "";
}

// Each result is a noun phrase without a full stop, because StepText sets it into the middle of a
// sentence, as in "no answer from the programmer to the header command". New wording has to fit
// all of those sentences.
std::string DescribeStep(const protocol::StepFailure& where) {
  switch (where.step) {
    case SessionStep::Open:
      return "opening the programmer";
    case SessionStep::Connect:
      return "the connect command";
    case SessionStep::Begin:
      return "the begin command";
    case SessionStep::Header:
      return "the header command";
    case SessionStep::Block:
      return "block " + std::to_string(where.block) + " of " + std::to_string(where.blocks) +
             " (address " + Hex(where.address, 5) + ")";
    case SessionStep::Close:
      return "the close command";
  }
  return "";
}

std::string DescribeRefusal(protocol::Refusal refusal) {
  using protocol::Refusal;
  switch (refusal) {
    case Refusal::None:
      return "";
    case Refusal::NoFile:
      return "no HEX file given";
    // LoadDownloadImage reports a model name missing from the table itself, before an image is
    // chosen.
    case Refusal::NoModel:
    case Refusal::UnknownModel:
      return "no chip model given: pass --chip MODEL (`tessaline-cli chips` lists them)";
    case Refusal::ImageLoadFailed:
      return "the image did not load cleanly and is not downloaded: fix the HEX file first";
    case Refusal::TooLong:
      return "the image is too long for the programmer";
    case Refusal::EmptyImage:
      return "the image is empty (0 bytes: the file holds no data record) and is not "
             "downloaded: check that the right HEX file was chosen";
  }
  return "";
}

std::string DescribeSessionFailure(const protocol::SessionResult& r,
                                   std::chrono::milliseconds limit, bool simulated) {
  if (r.ok()) return "";
  if (r.refusal != protocol::Refusal::None) return DescribeRefusal(r.refusal);
  if (!r.failedAt) return std::string(FailureName(r.failure));
  const protocol::StepFailure& where = *r.failedAt;
  if (where.step == SessionStep::Open) {
    if (where.failure == Failure::Cancelled) return "cancelled before the programmer was opened";
    // The programmer found is named (no permission, held), or else the one asked for.
    return DescribeConnectFailure(r.openStatus, r.alreadyOpen, r.attached,
                                  r.device.path.empty() ? r.path : r.device.path, simulated);
  }
  std::string text = StepText(where);
  if (where.failure == Failure::Timeout) {
    text += " within " + DescribeLimit(limit);
    if (where.lastOtherStatus) {
      text += " (it answered with status " + Hex(*where.lastOtherStatus, 2) + ", not 0xAA)";
    }
  }
  if (where.step == SessionStep::Close && r.downloaded)
    text = "the image was downloaded, but " + text;
  const std::string next = WhatNow(where);
  return next.empty() ? text : text + ": " + next;
}

// A key is present only where it applies: `block` and `address` for a block, `blocks` for the
// begin and header commands too. The address is stored as a number here, not as the hex text of
// DescribeStep.
nlohmann::ordered_json StepJson(const protocol::StepFailure& where) {
  nlohmann::ordered_json step;
  step["step"] = protocol::SessionStepName(where.step);
  if (where.step == SessionStep::Block) step["block"] = where.block;
  if (IsDownloadStep(where.step)) step["blocks"] = where.blocks;
  if (where.step == SessionStep::Block) step["address"] = where.address;
  step["sent"] = where.sent;
  if (where.lastOtherStatus) step["lastStatus"] = *where.lastOtherStatus;
  if (where.osError.failed()) step["osError"] = OsErrorText(where.osError);
  return step;
}

nlohmann::ordered_json SessionJson(const protocol::SessionResult& r,
                                   std::chrono::milliseconds limit, bool simulated,
                                   const nlohmann::ordered_json& common) {
  nlohmann::ordered_json out;
  out["outcome"] = FailureName(r.failure);
  out["exitCode"] = ExitCodeFor(r.failure);
  if (!r.ok()) out["message"] = DescribeSessionFailure(r, limit, simulated);
  // `common` must be an object, or update() throws. Keys keep their order of insertion, so its
  // fields land between the message and the programmer.
  out.update(common);
  // A session that never got a device shows null instead of an empty path.
  if (r.device.path.empty()) {
    out["programmer"] = nullptr;
  } else {
    out["programmer"] = r.device.path;
  }
  out["serial"] = r.device.serial;
  out["downloaded"] = r.downloaded;
  out["blocks"] = r.blocksTotal;
  out["blocksDone"] = r.blocksDone;
  const double seconds = std::chrono::duration<double>(r.downloadTime).count();
  out["seconds"] = seconds;
  // The zero test avoids a division that gives infinity or NaN, which the JSON library writes as
  // null. For example, 32768 bytes in 4 s give 8192.
  if (r.downloaded) out["bytesPerSecond"] = seconds > 0 ? r.length / seconds : 0.0;
  if (r.failedAt) out["failedStep"] = StepJson(*r.failedAt);
  return out;
}

std::string DescribeLogProblem(const station::LogOpenResult& opened,
                               const std::filesystem::path& path) {
  const std::string name = "the unit log " + Utf8Of(path);
  switch (opened.problem) {
    case station::LogOpenProblem::None:
      return "";
    case station::LogOpenProblem::CannotOpen:
      return "cannot open " + name + ": " + OsErrorText(opened.osError) +
             "; give a file you may write with --log FILE";
    case station::LogOpenProblem::NotAFile:
      return name + " is not a regular file (a folder, a FIFO or a device): give a file with " +
             "--log FILE";
    case station::LogOpenProblem::InUse:
      return name + " is in use by another station: give each station a log of its own";
    case station::LogOpenProblem::CannotWrite:
      return "cannot write " + name + ": " + OsErrorText(opened.osError);
    case station::LogOpenProblem::NoDataFolder:
      return NoDefaultLogText();
  }
  return "";
}

std::string NoDefaultLogText() {
#ifdef _WIN32
  const char* folder = "LOCALAPPDATA is not set";
#else
  const char* folder = "neither HOME nor XDG_DATA_HOME is set";
#endif
  return std::string("no unit log named and no data folder for the default one (") + folder +
         "): give the log with --log FILE";
}

std::string DescribeLineRefusal(const station::LineLockResult& result, station::LineRole role) {
  const bool station = role == station::LineRole::Station;
  switch (result.refusal) {
    case station::LineRefusal::None:
      return "";
    case station::LineRefusal::Station: {
      // The holder's own words, from a file any user may write (PrintError shows them printable).
      const station::LineHolder& h = result.holder;
      std::string facts;
      const auto add = [&facts](const std::string& fact) {
        if (!fact.empty()) facts += (facts.empty() ? "" : ", ") + fact;
      };
      if (!h.pid.empty()) add("pid " + h.pid);
      add(h.program);
      if (!h.since.empty()) add("since " + h.since);
      const std::string which = facts.empty() ? "" : " (" + facts + ")";
      return station ? "another station" + which +
                           " runs on this PC: one station per PC, so that no programmer is loaded "
                           "by two; end it first"
                     : "a station" + which +
                           " runs on this PC: a gang download does not run beside a station, "
                           "which holds every programmer plugged in; end the station first";
    }
    case station::LineRefusal::Gangs:
      return "a gang download (download --all or --device) runs on this PC: the station does not "
             "run beside it; let it end first";
    case station::LineRefusal::Failed:
      return "cannot take the production line's lock " + result.where + ": " +
             OsErrorText(result.osError);
  }
  return "";
}

}  // namespace tessaline::cli
