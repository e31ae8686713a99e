#include "station/unit_record.h"

#include <cmath>

#include "core/exit_code.h"

namespace tessaline::station {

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
  out["seconds"] = std::round(r.seconds * 1000.0) / 1000.0;
  if (!r.loaded()) {
    out["failedStep"] = r.failedStep;
    out["message"] = r.message;
  }
  return out;
}

std::string RecordLine(const UnitRecord& record) {
  return RecordJson(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tessaline::station
