#pragma once
// The record of one unit: what the station's log keeps of every programmer it loaded or failed
// to load, one JSON object per line. The fields are the download's own, with the same names and
// meanings (`outcome`, `exitCode`, `crc16`, `code`, `blocks`, `seconds`, `failedStep`, ...), so
// that a script reads both alike; `time` comes first. The fields the plant records added come
// last, after those a reader of older logs knows: `unitId` and `host`, and `job` and `jobSha256`
// when the image came from a job; then who made the unit (`operator`, `workOrder`, `lot`), each
// only when it was given.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "protocol/session_step.h"

namespace tessaline::station {

// Who made the units: the operator at the station, the work order and the lot they belong to, as
// the operator gave them (typed, or scanned from the work order's sheet). Empty: not given.
struct MadeBy {
  std::string operatorName;
  std::string workOrder;
  std::string lot;
};

// The longest operator name, work order or lot, in characters (code points).
inline constexpr std::size_t kMadeByMaxLength = 64;

// What is wrong with an operator name, work order or lot given by a person or a scanner.
enum class MadeByFault : std::uint8_t {
  None,
  NotUtf8,     // bytes that are not UTF-8
  Control,     // a control character (a scanner's CR, TAB or escape sequence) or one that
               // reorders the line unseen (core/printable_text.h)
  OuterSpace,  // a space at its start or end: "WO-17 " and "WO-17" would be two work orders
  TooLong,     // more than kMadeByMaxLength characters
};

// The one rule for each of the three texts, for every front end; an empty text is "not given"
// and passes.
MadeByFault CheckMadeByText(std::string_view text);

struct UnitRecord {
  std::string time;        // when the unit ended: local time with its offset, ISO 8601
  std::string programmer;  // the programmer's path
  std::string serial;      // its serial number ("" when it has none)
  std::string file;        // the HEX file as the station was given it
  std::uint32_t length = 0;
  std::uint16_t crc16 = 0;
  std::string model;
  std::uint8_t code = 0;  // the model's device code
  Failure outcome = Failure::None;
  bool downloaded = false;  // every block acknowledged (also when only the close failed)
  std::uint32_t blocks = 0;
  std::uint32_t blocksDone = 0;
  double seconds = 0;  // the download: from the begin command to its last answer
  std::optional<protocol::StepFailure> failedAt;
  std::string message;  // on failure: why, in the words of the front end that ran the station
  // The unit's id, unique among all units of every station (NewUnitId), made with the
  // record: the plant's table keys its row by it, so the unit is one row however often it is sent.
  std::string unitId;
  std::string host;       // the station PC's host name
  std::string job;        // the job file's name when the image came from a job, else ""
  std::string jobSha256;  // that job's content hash
  // Who made it (MadeBy), each "" when not given.
  std::string operatorName;
  std::string workOrder;
  std::string lot;

  bool loaded() const { return outcome == Failure::None; }
};

// A new unit id: 32 lower-case hex digits, 128 random bits from the system's entropy source.
std::string NewUnitId();

// The record as the log holds it; `exitCode` is the command line's exit code for the outcome.
nlohmann::ordered_json RecordJson(const UnitRecord& record);

// The same on one line, without the line end. Text that is not valid UTF-8 is replaced, never
// written raw.
std::string RecordLine(const UnitRecord& record);

}  // namespace tessaline::station
