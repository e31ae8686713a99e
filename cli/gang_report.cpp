/*
 * Turns the session results of one gang round into a plain-text table with a closing count.
 * GangSummary collects every row as text first, measures the columns, and only then joins the
 * lines, because a width is known only after the last row. FirstFailed decides both whether the
 * reason column appears and whose exit code the last line quotes, so table and count rest on the
 * same r.ok() test.
 */
#include "cli/gang_report.h"

#include <algorithm>
#include <cstdio>

#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "core/printable_text.h"

namespace tessaline::cli {
namespace {

std::string Seconds(std::chrono::steady_clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
  return text;
}

// A dash means no block count was ever known; a finished download with a total of 0 still shows
// its numbers.
std::string Blocks(const protocol::SessionResult& r) {
  if (r.blocksTotal == 0 && !r.downloaded) return "-";
  return std::to_string(r.blocksDone) + "/" + std::to_string(r.blocksTotal);
}

// The programmer's path and serial come from the device (or the command line): printable.
std::string Path(const protocol::SessionResult& r) {
  if (!r.device.path.empty()) return PrintableText(r.device.path);
  return PrintableText(r.path.value_or("-"));
}

}  // namespace

// With no failure find_if stops at end(), so the distance equals results.size(); an empty span
// gives 0, which is also its size.
std::size_t FirstFailed(std::span<const protocol::SessionResult> results) {
  const auto it = std::find_if(results.begin(), results.end(),
                               [](const protocol::SessionResult& r) { return !r.ok(); });
  return static_cast<std::size_t>(it - results.begin());
}

std::string GangSummary(std::span<const protocol::SessionResult> results,
                        std::chrono::milliseconds limit, bool simulated) {
  struct Row {
    std::string cells[6];
    std::string why;
  };
  std::vector<Row> rows;
  rows.push_back({{"#", "programmer", "serial", "result", "blocks", "time"}, "why"});
  for (std::size_t i = 0; i < results.size(); ++i) {
    const protocol::SessionResult& r = results[i];
    rows.push_back({{std::to_string(i + 1), Path(r),
                     r.device.serial.empty() ? "-" : PrintableText(r.device.serial),
                     std::string(FailureName(r.failure)), Blocks(r), Seconds(r.elapsed)},
                    PrintableText(DescribeSessionFailure(r, limit, simulated))});
  }
  // The heading row is measured too, so no column is narrower than its title and the resize below
  // can only pad, not cut.
  std::size_t widths[6] = {};
  for (const Row& row : rows) {
    for (int c = 0; c < 6; ++c) widths[c] = std::max(widths[c], row.cells[c].size());
  }
  // Reasons are built for successful rows as well; this flag drops the whole column when nothing
  // failed.
  const bool anyFailed = FirstFailed(results) < results.size();
  std::string text;
  for (const Row& row : rows) {
    std::string line;
    for (int c = 0; c < 6; ++c) {
      std::string cell = row.cells[c];
      cell.resize(widths[c], ' ');
      line += (c ? "  " : "") + cell;
    }
    if (anyFailed) line += "  " + row.why;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }

  const std::size_t failed = static_cast<std::size_t>(
      std::count_if(results.begin(), results.end(), [](const auto& r) { return !r.ok(); }));
  text += std::to_string(results.size()) +
          (results.size() == 1 ? " programmer: " : " programmers: ") +
          std::to_string(results.size() - failed) + " loaded";
  if (failed > 0) {
    // Safe to index: failed > 0 means FirstFailed found an entry.
    const protocol::SessionResult& first = results[FirstFailed(results)];
    text += ", " + std::to_string(failed) + " failed; exit code " +
            std::to_string(ExitCodeFor(first.failure)) + " (" +
            std::string(FailureName(first.failure)) + ") from the first in the list, " +
            Path(first);
  }
  return text + "\n";
}

}  // namespace tessaline::cli
