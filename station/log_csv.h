#pragma once
// The unit log as CSV, for spreadsheets: a header row, then one row per record with the log's
// fields in a fixed order (RFC 4180: comma-separated, quoted where needed, CR LF line ends).
// `failedStep` becomes the step's name, with the block's number for a block ("block 3").
// Every text cell that a spreadsheet would take for a formula (=, +, -, @, TAB or CR first) starts
// with an apostrophe, whichever field it is (failedStep too): serial numbers come from the
// devices, messages and paths from elsewhere, and a log may have been edited. Numbers and
// true/false stay as they are.

#include <cstddef>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace tessaline::station {

inline constexpr std::string_view kCsvColumns[] = {
    "time",
    "programmer",
    "serial",
    "file",
    "length",
    "crc16",
    "model",
    "code",
    "outcome",
    "exitCode",
    "downloaded",
    "blocks",
    "blocksDone",
    "seconds",
    "failedStep",
    "message",
    "unitId",
    "host",
    "job",
    "jobSha256",
    // Added later: appended, so that a sheet made from older exports keeps its columns.
    "operator",
    "workOrder",
    "lot",
};

struct CsvExport {
  std::size_t rows = 0;
  // Lines that are not a record (a line cut off by a power cut, a damaged one), numbered from 1.
  // Empty lines are no records and are not counted.
  std::vector<std::size_t> skipped;
};

CsvExport LogToCsv(std::istream& log, std::ostream& csv);

}  // namespace tessaline::station
