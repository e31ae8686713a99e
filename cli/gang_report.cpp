#include "cli/gang_report.h"

#include <algorithm>
#include <cstdio>

#include "cli/download_messages.h"
#include "cli/exit_codes.h"

namespace tessaline::cli {
namespace {

constexpr const char* StepName(protocol::GangStep step) {
  switch (step) {
    case protocol::GangStep::Open:
      return "open";
    case protocol::GangStep::Connect:
      return "connect";
    case protocol::GangStep::Download:
      return "download";
    case protocol::GangStep::Close:
      return "close";
  }
  return "";
}

std::string Seconds(std::chrono::steady_clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
  return text;
}

std::string Blocks(const protocol::GangMemberResult& r) {
  if (r.download.blocksTotal == 0 && !r.downloaded) return "-";
  return std::to_string(r.download.blocksDone) + "/" + std::to_string(r.download.blocksTotal);
}

}  // namespace

std::string DescribeMemberFailure(const protocol::GangMemberResult& r,
                                  std::chrono::milliseconds limit, bool simulated) {
  if (r.ok()) return "";
  switch (r.failedStep) {
    case protocol::GangStep::Open: {
      if (r.failure == Failure::Cancelled) return "cancelled before it was opened";
      link::ConnectResult connect;
      connect.status = r.openStatus;
      connect.alreadyOpen = r.alreadyOpen;
      if (r.alreadyOpen) return r.path + " is given more than once";
      return DescribeConnectFailure(connect, r.path, simulated);
    }
    case protocol::GangStep::Connect:
      if (r.failure == Failure::Cancelled) return "cancelled before the connect command";
      return DescribeCommandFailure("connect", r.connect, limit);
    case protocol::GangStep::Download:
      return DescribeDownloadFailure(r.download, limit);
    case protocol::GangStep::Close:
      return "the image was downloaded, but " + DescribeCommandFailure("close", r.close, limit);
  }
  return "";
}

std::string GangSummary(std::span<const protocol::GangMemberResult> results,
                        std::chrono::milliseconds limit, bool simulated) {
  struct Row {
    std::string cells[6];
    std::string why;
  };
  std::vector<Row> rows;
  rows.push_back({{"#", "programmer", "serial", "result", "blocks", "time"}, "why"});
  for (std::size_t i = 0; i < results.size(); ++i) {
    const protocol::GangMemberResult& r = results[i];
    rows.push_back({{std::to_string(i + 1), r.path, r.device.serial.empty() ? "-" : r.device.serial,
                     std::string(FailureName(r.failure)), Blocks(r), Seconds(r.elapsed)},
                    DescribeMemberFailure(r, limit, simulated)});
  }
  std::size_t widths[6] = {};
  for (const Row& row : rows) {
    for (int c = 0; c < 6; ++c) widths[c] = std::max(widths[c], row.cells[c].size());
  }
  const bool anyFailed = protocol::FirstFailed(results) < results.size();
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
    const protocol::GangMemberResult& first = results[protocol::FirstFailed(results)];
    text += ", " + std::to_string(failed) + " failed; exit code " +
            std::to_string(ExitCodeFor(first.failure)) + " (" +
            std::string(FailureName(first.failure)) + ") from the first in the list, " + first.path;
  }
  return text + "\n";
}

nlohmann::ordered_json MemberJson(const protocol::GangMemberResult& r,
                                  std::chrono::milliseconds limit, bool simulated,
                                  const nlohmann::ordered_json& common) {
  nlohmann::ordered_json out;
  out["programmer"] = r.path;
  out["serial"] = r.device.serial;
  out["outcome"] = FailureName(r.failure);
  out["exitCode"] = ExitCodeFor(r.failure);
  if (!r.ok()) {
    out["message"] = DescribeMemberFailure(r, limit, simulated);
    out["failedStep"] = StepName(r.failedStep);
    if (r.failedStep == protocol::GangStep::Download && r.download.failedAt) {
      out["failedAt"] = StepJson(*r.download.failedAt);
    }
  }
  out["downloaded"] = r.downloaded;
  out["blocks"] = r.download.blocksTotal;
  out["blocksDone"] = r.download.blocksDone;
  out["seconds"] = std::chrono::duration<double>(r.elapsed).count();
  out.update(common);
  return out;
}

}  // namespace tessaline::cli
