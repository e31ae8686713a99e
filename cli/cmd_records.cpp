// tessaline-cli records: what each programmer holds, from the station's unit log or from the
// plant's table.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/path_option.h"
#include "cli/platform.h"
#include "cli/records_option.h"
#include "core/os_error_text.h"
#include "core/printable_text.h"
#include "core/utf8_path.h"
#include "records/connection_string.h"
#include "records/plant_record.h"
#include "records/unit_table.h"
#include "station/host_name.h"
#include "station/local_time.h"
#include "station/unit_log.h"

namespace tessaline::cli {
namespace {

struct RecordsOptions {
  std::filesystem::path log;  // empty: this PC's unit log
  std::string connection;
  std::vector<std::string> serials;
  std::string since;
  bool json = false;
  bool history = false;
};

// --since: ISO 8601 with an offset or Z, or without one in this PC's local time; a date alone is
// its midnight.
std::optional<std::chrono::sys_seconds> SinceTime(std::string text) {
  if (text.size() == 10) text += "T00:00:00";
  if (text.size() == 16) text += ":00";
  if (auto when = records::ParseIsoTime(text)) return when;
  std::tm local{};
  long long offset = 0;
  if (!station::LocalTimeAt(std::time(nullptr), local, offset)) offset = 0;
  const long long minutes = std::min<long long>((offset < 0 ? -offset : offset) / 60, 23 * 60 + 59);
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return records::ParseIsoTime(text + zone);
}

std::string Field(const records::PlantRecord& r, const char* name) {
  const auto it = r.record.find(name);
  if (it == r.record.end() || it->is_null()) return "-";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

nlohmann::ordered_json RecordJson(const records::PlantRecord& r) {
  nlohmann::ordered_json out;
  out["serial"] = r.Text("serial");
  out["time"] = r.Text("time");
  out["outcome"] = r.Text("outcome");
  for (const char* name : {"job", "jobSha256", "file", "length", "crc16", "model", "code"}) {
    const auto it = r.record.find(name);
    out[name] = it != r.record.end() ? nlohmann::ordered_json(*it) : nlohmann::ordered_json();
  }
  out["programmer"] = r.Text("programmer");
  out["host"] = r.host;
  out["unitId"] = r.unitId;
  return out;
}

void PrintTable(const std::vector<records::PlantRecord>& chosen, bool history) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"serial", "time"});
  if (history) rows[0].push_back("outcome");
  for (const char* h : {"job", "file", "length", "crc16", "model", "host"}) rows[0].push_back(h);
  for (const records::PlantRecord& r : chosen) {
    std::vector<std::string> row{PrintableText(r.Text("serial")), PrintableText(Field(r, "time"))};
    if (history) row.push_back(PrintableText(Field(r, "outcome")));
    char length[16] = "-", crc[16] = "-";
    if (const auto it = r.record.find("length"); it != r.record.end() && it->is_number_unsigned()) {
      std::snprintf(length, sizeof length, "0x%05llX", it->get<unsigned long long>());
    }
    if (const auto it = r.record.find("crc16"); it != r.record.end() && it->is_number_unsigned()) {
      std::snprintf(crc, sizeof crc, "0x%04llX", it->get<unsigned long long>());
    }
    row.push_back(PrintableText(Field(r, "job")));
    row.push_back(PrintableText(Field(r, "file")));
    row.push_back(length);
    row.push_back(crc);
    row.push_back(PrintableText(Field(r, "model")));
    row.push_back(r.host.empty() ? "-" : PrintableText(r.host));
    rows.push_back(std::move(row));
  }
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    std::cout << line << '\n';
  }
}

int RunRecords(const RecordsOptions& options) {
  records::RecordQuery query;
  query.serials = options.serials;
  query.history = options.history;
  if (!options.since.empty()) {
    query.since = SinceTime(options.since);
    if (!query.since) {
      std::cerr << "tessaline-cli: error: --since " << PrintableText(options.since)
                << " is no time: give 2026-12-16, 2026-12-16T08:00 or 2026-12-16T08:00:00+01:00\n";
      return kExitUsage;
    }
  }

  std::vector<records::PlantRecord> all;
  if (!options.connection.empty()) {
    records::OdbcError error;
    std::unique_ptr<records::OdbcConnection> connection =
        records::OdbcConnection::Open(options.connection, {}, error);
    std::size_t unreadable = 0;
    if (connection) error = records::FetchRecords(*connection, query.serials, all, unreadable);
    if (error.failed) {
      std::cerr << "tessaline-cli: error: the plant's records ("
                << PrintableText(records::MaskedConnection(options.connection))
                << ") cannot be read: " << PrintableText(error.message)
                << (error.sqlState.empty() ? "" : " [SQLSTATE " + error.sqlState + "]") << '\n';
      return kExitIo;
    }
    if (unreadable > 0) {
      std::cerr << "tessaline-cli: warning: " << unreadable
                << " rows of the table hold no readable record: left out\n";
    }
  } else {
    const std::filesystem::path log =
        options.log.empty() ? station::DefaultUnitLogPath() : options.log;
    records::LogReadResult read = records::ReadLog(log, station::HostName());
    if (read.osError.failed()) {
      std::cerr << "tessaline-cli: error: cannot read " << PrintableText(Utf8Of(log)) << ": "
                << OsErrorText(read.osError) << '\n';
      return kExitIo;
    }
    for (const std::uint64_t line : read.skippedLines) {
      std::cerr << "tessaline-cli: warning: line " << line << " of " << PrintableText(Utf8Of(log))
                << " is not a unit record (cut off, or damaged): left out\n";
    }
    all = std::move(read.records);
  }

  const std::vector<records::PlantRecord> chosen = records::Select(all, query);
  if (options.json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const records::PlantRecord& r : chosen) out.push_back(RecordJson(r));
    std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  } else if (chosen.empty()) {
    std::cerr << "tessaline-cli: no record matches\n";
  } else {
    PrintTable(chosen, options.history);
  }
  return kExitOk;
}

}  // namespace

void RegisterRecords(CLI::App& app, Context& context) {
  auto options = std::make_shared<RecordsOptions>();
  auto* verb = app.add_subcommand(
      "records",
      "What each programmer holds: the latest successful unit record per programmer serial, from "
      "the unit log or from the plant's table");
  auto* log = AddPathOption(*verb, "--log", options->log,
                            "The station's unit log (default: this PC's, as the station's)");
  auto* server =
      AddRecordsOption(*verb, options->connection,
                       "The plant's table instead: an ODBC connection string or data source name");
  log->excludes(server);
  verb->add_option("--serial", options->serials, "Only this programmer (repeatable)");
  verb->add_option("--since", options->since,
                   "Only records from then on (2026-12-16, 2026-12-16T08:00, or with an offset; "
                   "local time without one)");
  verb->add_flag("--history", options->history,
                 "Every record of those programmers, loaded or failed, oldest first");
  verb->add_flag("--json", options->json, "Print a JSON array instead of the table");
  RegisterRecordsSetup(*verb, context);
  verb->callback([&context, options, verb] {
    if (verb->got_subcommand("setup")) return;  // setup ran
    context.exitCode = RunRecords(*options);
  });
}

}  // namespace tessaline::cli
