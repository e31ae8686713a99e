/*
 * Turns a unit's record into a JSON object and then into one log line. The ordered JSON type keeps
 * keys in the order they are assigned, so moving an assignment changes the layout of the log.
 */
#include "station/unit_record.h"

#include <cmath>
#include <system_error>

#include "core/exit_code.h"
#include "core/os_error_text.h"

namespace tessaline::station {
namespace {

bool IsDownloadStep(protocol::SessionStep step) {
  return step == protocol::SessionStep::Begin || step == protocol::SessionStep::Header ||
         step == protocol::SessionStep::Block;
}

// As the download's JSON writes `failedStep`.
nlohmann::ordered_json StepJson(const protocol::StepFailure& where) {
  nlohmann::ordered_json step;
  step["step"] = protocol::SessionStepName(where.step);
  // A failure in the Header step gives `blocks` but neither `block` nor `address`.
  if (where.step == protocol::SessionStep::Block) step["block"] = where.block;
  if (IsDownloadStep(where.step)) step["blocks"] = where.blocks;
  if (where.step == protocol::SessionStep::Block) step["address"] = where.address;
  step["sent"] = where.sent;
  if (where.lastOtherStatus) step["lastStatus"] = *where.lastOtherStatus;
  if (where.osError.failed()) step["osError"] = OsErrorText(where.osError);
  return step;
}

}  // namespace

nlohmann::ordered_json RecordJson(const UnitRecord& r) {
  nlohmann::ordered_json out;
  out["time"] = r.time;
  out["programmer"] = r.programmer;
  out["serial"] = r.serial;
  out["file"] = r.file;
  out["length"] = r.length;
  out["crc16"] = r.crc16;
  out["model"] = r.model;
  out["code"] = r.code;
  out["outcome"] = FailureName(r.outcome);
  out["exitCode"] = ExitCodeFor(r.outcome);
  out["downloaded"] = r.downloaded;
  out["blocks"] = r.blocks;
  out["blocksDone"] = r.blocksDone;
  // Rounded to milliseconds: 12.34567 becomes 12346 / 1000, written as 12.346.
  out["seconds"] = std::round(r.seconds * 1000.0) / 1000.0;
  // A loaded unit has neither key; a failed one always has `message`, but `failedStep` only when a
  // step was noted.
  if (!r.loaded()) {
    if (r.failedAt) out["failedStep"] = StepJson(*r.failedAt);
    out["message"] = r.message;
  }
  return out;
}

std::string RecordLine(const UnitRecord& record) {
  // Indent -1 keeps the dump on one line, and line breaks inside strings are escaped, so a message
  // cannot split a record.
  return RecordJson(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tessaline::station
