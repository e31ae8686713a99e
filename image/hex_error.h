#pragma once
// What the HEX reader reports besides success or failure: why and where a read failed, and where
// the load limit ended a file. Values only; the front ends put them into words.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tessaline::image {

enum class HexFault : std::uint8_t {
  CannotOpen,        // the file cannot be opened (osError), or is a directory
  NoColon,           // a record does not start with ':' (found)
  BadHexDigit,       // a character that is not 0-9, A-F or a-f where a digit must stand (found)
  ChecksumMismatch,  // a data record's checksum is wrong (expected, found)
  UnexpectedEof,     // the file ends inside a record or before an end-of-file record
  UnsupportedRecordType,  // a record of a type other than data (00) or end of file (01)
  ReadError,              // reading failed after the file was opened (osError)
  BadLineEnd,             // a data record is not followed by CR LF or LF (found)
  NotRegularFile,         // a FIFO, a device or a socket: refused without being opened
};

struct HexError {
  std::filesystem::path file{};
  HexFault fault = HexFault::CannotOpen;
  // Position of the offending character, both counted from 1. 0 when the file could not be
  // opened; for ReadError, the line being read when reading failed.
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  int osError = 0;              // CannotOpen, ReadError: the errno value
  std::uint8_t expected = 0;    // ChecksumMismatch: the checksum that makes the record's sum 0
  std::uint8_t found = 0;       // ChecksumMismatch: the checksum in the file;
                                // NoColon, BadHexDigit, BadLineEnd: the character found
  std::uint8_t recordType = 0;  // UnsupportedRecordType: the type in the record

  friend bool operator==(const HexError&, const HexError&) = default;
};

// The load limit ended a file: the data record at `line` would have covered [address, end) with
// end >= kLoadLimit. It and the rest of the file were not loaded; the read still succeeded.
struct LoadLimitCut {
  std::filesystem::path file{};
  std::uint32_t line = 0;
  std::uint32_t address = 0;  // absolute: record address + bank offset
  std::uint32_t end = 0;

  friend bool operator==(const LoadLimitCut&, const LoadLimitCut&) = default;
};

// Stable identifiers for machine-readable output.
constexpr std::string_view HexFaultName(HexFault f) {
  switch (f) {
    case HexFault::CannotOpen:
      return "cannot-open";
    case HexFault::NoColon:
      return "no-colon";
    case HexFault::BadHexDigit:
      return "bad-hex-digit";
    case HexFault::ChecksumMismatch:
      return "checksum-mismatch";
    case HexFault::UnexpectedEof:
      return "unexpected-eof";
    case HexFault::UnsupportedRecordType:
      return "unsupported-record-type";
    case HexFault::ReadError:
      return "read-error";
    case HexFault::BadLineEnd:
      return "bad-line-end";
    case HexFault::NotRegularFile:
      return "not-a-regular-file";
  }
  return "unknown";
}

}  // namespace tessaline::image
