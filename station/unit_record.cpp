#include "station/unit_record.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <system_error>

#include "core/exit_code.h"
#include "core/os_error_text.h"
#include "core/printable_text.h"
#include "platform/crypto.h"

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

MadeByFault CheckMadeByText(std::string_view text) {
  std::size_t characters = 0;
  for (std::string_view rest = text; !rest.empty(); ++characters) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(rest, code);
    if (length == 0) return MadeByFault::NotUtf8;
    if (printable_detail::IsControl(code)) return MadeByFault::Control;
    rest.remove_prefix(length);
  }
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return MadeByFault::OuterSpace;
  if (characters > kMadeByMaxLength) return MadeByFault::TooLong;
  return MadeByFault::None;
}

std::string NewUnitId() {
  // random_device is the system's entropy source on Linux and Windows alike.
  std::random_device device;
  std::uint8_t bytes[16];
  for (std::size_t i = 0; i < sizeof bytes; i += 4) {
    const std::uint32_t word = device();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  return crypto::LowerHex(bytes);
}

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
  out["seconds"] = std::round(r.seconds * 1000.0) / 1000.0;
  if (!r.loaded()) {
    if (r.failedAt) out["failedStep"] = StepJson(*r.failedAt);
    out["message"] = r.message;
  }
  if (!r.unitId.empty()) out["unitId"] = r.unitId;
  if (!r.host.empty()) out["host"] = r.host;
  if (!r.job.empty()) {
    out["job"] = r.job;
    out["jobSha256"] = r.jobSha256;
  }
  if (!r.operatorName.empty()) out["operator"] = r.operatorName;
  if (!r.workOrder.empty()) out["workOrder"] = r.workOrder;
  if (!r.lot.empty()) out["lot"] = r.lot;
  return out;
}

std::string RecordLine(const UnitRecord& record) {
  // Indent -1 keeps the dump on one line, and line breaks inside strings are escaped, so a message
  // cannot split a record.
  return RecordJson(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tessaline::station
