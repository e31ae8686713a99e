/*
 * Formats one record at a time onto the end of the caller's string, which the header's templates
 * gather into chunks and write. They also add up the counts returned for parsed lines and pass the
 * sum to ParsedTrailer.
 */
#include "diag/report_dump.h"

#include <algorithm>

#include "diag/hex_text.h"

namespace tessaline::diag {

namespace {

void AppendHexGroup(std::string& out, std::uint8_t value) {
  char hex[2];
  ByteToHex(value, hex);
  out.append(hex, 2);
}

}  // namespace

void AppendRawLine(std::string& out, const ReportRecord& record) {
  for (std::size_t i = 0; i < link::kReportSize; ++i) {
    AppendHexGroup(out, record[i]);
    out.push_back(' ');
  }
  out.append("\r\n");
}

std::uint32_t AppendParsedLine(std::string& out, const ReportRecord& record) {
  if (record[0] != link::kOutputReportId) return 0;
  const std::uint8_t count = record[1];
  AppendHexGroup(out, count);
  out.push_back(' ');
  // A count above 59 would point past the end of the report; only what is inside is written.
  const std::size_t inReport = std::min<std::size_t>(count, link::kReportSize - 2);
  for (std::size_t i = 0; i < inReport; ++i) {
    const std::uint8_t d = record[2 + i];
    AppendHexGroup(out, d);
    out.push_back(':');
    // A data byte of 0x0A or 0x00 goes out raw as well, so one record's text may span several
    // lines.
    out.push_back(static_cast<char>(d));
    out.append("  ");
  }
  out.append("\r\n");
  // The claimed count is returned, not the clipped one: a count of 200 writes 59 data bytes but
  // adds 200 to the trailer's sum.
  return count;
}

DumpError PrepareDumpDirectory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Catches a path that exists as something other than a directory when creation itself reported
  // no error.
  if (!ec && !std::filesystem::is_directory(dir, ec)) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (!ec) return {};
  return DumpError{Failure::Io, dir, ec};
}

std::string ParsedTrailer(std::uint64_t sum) {
  std::string digits = std::to_string(sum);
  // Only pads: 1234 becomes 00001234, while nine digits stay as they are.
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits;
}

}  // namespace tessaline::diag
