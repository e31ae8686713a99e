#pragma once
// The two text dumps of a report history.
//
// Raw dump: one 185-byte line per record: bytes 0 to 60 each as a hex group and a space, then
// CR LF. No header, no trailer; an empty history gives an empty file.
//
// Parsed dump: one line per output report (byte 0 is 2): its count c as a hex group and a space,
// then for each data byte d the hex group, a colon, d itself unchanged and two spaces, then CR LF.
// After the last line the sum of the counts in decimal, zero-padded to eight digits, with no line
// end. Records with another id add nothing.
//
// Both formats are read by other tools and people: they are kept byte for byte.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ranges>
#include <string>
#include <string_view>

#include "diag/dump_file.h"
#include "link/hid_types.h"

namespace tessaline::diag {

using link::ReportRecord;

inline constexpr std::string_view kInRawDumpName = "IN_ReportOutput.txt";
inline constexpr std::string_view kOutRawDumpName = "OUT_ReportOutput.txt";
inline constexpr std::string_view kOutParsedDumpName = "OUT_ReportOutputParsed.txt";

inline constexpr std::size_t kRawLineSize = 185;  // 61 groups of 3 bytes, CR LF

// Called with (records done, records in the history): once with 0 before the first record, then
// after each record.
using DumpProgress = std::function<void(std::size_t done, std::size_t total)>;

// Appends the raw line of `record` to `out`.
void AppendRawLine(std::string& out, const ReportRecord& record);

// Appends the parsed line of `record` to `out` and returns its count, or returns 0 and appends
// nothing when the record is not an output report. Only data bytes inside the report (bytes 2 to
// 60) are written, whatever the count claims.
std::uint32_t AppendParsedLine(std::string& out, const ReportRecord& record);

// The trailer: at least eight decimal digits, as many as `sum` needs.
std::string ParsedTrailer(std::uint64_t sum);

template <typename R>
concept RecordRange =
    std::ranges::sized_range<R> && std::same_as<std::ranges::range_value_t<R>, ReportRecord>;

namespace detail {
// Lines are gathered and written in chunks of about this size.
inline constexpr std::size_t kChunk = 64 * 1024;
}  // namespace detail

namespace detail {
// Writes one line per record through `appendLine`, then whatever `appendTail` adds, in chunks.
// The file is created or truncated, and closed before returning on every path; on a failure what
// was written so far stays in it.
template <RecordRange R, typename AppendLine, typename AppendTail>
DumpError WriteDump(const R& records, const std::filesystem::path& file,
                    const DumpProgress& progress, std::size_t longestLine, AppendLine appendLine,
                    AppendTail appendTail) {
  DumpFile out(file);
  if (!out.ok()) return out.Close();
  const std::size_t total = std::ranges::size(records);
  if (progress) progress(0, total);
  std::string chunk;
  chunk.reserve(kChunk + longestLine);
  std::size_t done = 0;
  for (const ReportRecord& record : records) {
    appendLine(chunk, record);
    if (chunk.size() >= kChunk) {
      out.Write(chunk);
      chunk.clear();
      if (!out.ok()) return out.Close();
    }
    ++done;
    if (progress) progress(done, total);
  }
  appendTail(chunk);
  out.Write(chunk);
  return out.Close();
}
}  // namespace detail

// Writes the raw dump of `records` to `file`. The file is created or truncated, and closed before
// returning on every path; on a failure what was written so far stays in it.
template <RecordRange R>
DumpError WriteRawDump(const R& records, const std::filesystem::path& file,
                       const DumpProgress& progress = {}) {
  return detail::WriteDump(
      records, file, progress, kRawLineSize,
      [](std::string& chunk, const ReportRecord& record) { AppendRawLine(chunk, record); },
      [](std::string&) {});
}

// Writes the parsed dump of `records` to `file`, under the same rules as WriteRawDump.
template <RecordRange R>
DumpError WriteParsedDump(const R& records, const std::filesystem::path& file,
                          const DumpProgress& progress = {}) {
  std::uint64_t sum = 0;
  return detail::WriteDump(
      records, file, progress, kRawLineSize * 2,
      [&sum](std::string& chunk, const ReportRecord& record) {
        sum += AppendParsedLine(chunk, record);
      },
      [&sum](std::string& chunk) { chunk += ParsedTrailer(sum); });
}

// Creates `dir` (and its parents) when missing.
DumpError PrepareDumpDirectory(const std::filesystem::path& dir);

// The two OUT dumps of one history into `dir`, created when missing, under their fixed names: the
// raw dump first. Stops at the first failure.
template <RecordRange R>
DumpError WriteOutDumps(const R& records, const std::filesystem::path& dir) {
  if (DumpError prepared = PrepareDumpDirectory(dir); !prepared.ok()) return prepared;
  DumpError raw = WriteRawDump(records, dir / kOutRawDumpName);
  if (!raw.ok()) return raw;
  return WriteParsedDump(records, dir / kOutParsedDumpName);
}

}  // namespace tessaline::diag
