#pragma once
// The record of one unit: what the station's log keeps of every programmer it loaded or failed
// to load, one JSON object per line. The field names are the download's own (`outcome`,
// `exitCode`, `crc16`, `code`, `failedStep`, ...), so that a script reads both alike.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "core/failure.h"

namespace tessaline::station {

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
  double seconds = 0;  // from opening the programmer to closing it
  // On failure: the step it stopped at (open, connect, begin, header, block, close) and why, in
  // the words of the front end that ran the station.
  std::string failedStep;
  std::string message;

  bool loaded() const { return outcome == Failure::None; }
};

// The record as the log holds it; `exitCode` is the command line's exit code for the outcome.
nlohmann::ordered_json RecordJson(const UnitRecord& record);

// The same on one line, without the line end. Text that is not valid UTF-8 is replaced, never
// written raw.
std::string RecordLine(const UnitRecord& record);

}  // namespace tessaline::station
