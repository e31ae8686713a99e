// tessaline-cli records: what each programmer holds, from the station's unit log or from the
// plant's table.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/made_by_options.h"
#include "cli/platform.h"
#include "cli/records_option.h"
#include "cli/text_table.h"
#include "core/os_error_text.h"
#include "core/path_option.h"
#include "core/printable_text.h"
#include "core/utf8_path.h"
#include "platform/local_time.h"
#include "records/connection_string.h"
#include "records/plant_jobs.h"
#include "records/plant_record.h"
#include "records/unit_table.h"
#include "station/host_name.h"
#include "station/unit_log.h"

namespace tessaline::cli {
namespace {

struct RecordsOptions {
  std::filesystem::path log;  // empty: this PC's unit log
  std::string connection;
  std::vector<std::string> serials;
  std::string since;
  bool sinceGiven = false;  // --since '' is no time, not "none"
  bool json = false;
  bool history = false;
  std::string workOrder;
  std::string job;  // --job SHA256: the recall
  bool jobGiven = false;
  bool stations = false;  // --stations: the stations' rows instead
};

// --since: ISO 8601 with an offset or Z, or without one in this PC's local time; a date alone is
// its midnight.
std::optional<std::chrono::sys_seconds> SinceTime(std::string text) {
  // Missing parts are filled in by length alone: "2026-12-16" has 10 characters and becomes
  // "2026-12-16T00:00:00". That is 19 characters, so the next step leaves it as it is.
  if (text.size() == 10) text += "T00:00:00";
  // "2026-12-16T08:00" has 16 characters and gets its seconds here.
  if (text.size() == 16) text += ":00";
  // Text that parses as it stands keeps its own offset; the local one is tried only after this
  // fails.
  if (auto when = records::ParseIsoTime(text)) return when;
  std::tm local{};
  long long offset = 0;
  // Without a known local time the offset is zero, so the text is read as UTC.
  if (!station::LocalTimeAt(std::time(nullptr), local, offset)) offset = 0;
  // The offset is in seconds and may be negative, so its size is taken here and its sign is
  // printed separately. An offset of -12600 gives 210 minutes and the zone "-03:30". The cap of
  // 1439 minutes keeps the hours at two digits.
  const long long minutes = std::min<long long>((offset < 0 ? -offset : offset) / 60, 23 * 60 + 59);
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02lld:%02lld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  // Malformed text fails this second parse as well, and the caller receives an empty optional.
  return records::ParseIsoTime(text + zone);
}

// Gives a table cell for a key of any JSON type: "-" when it is absent or null, a string without
// its quotes, anything else as JSON text. An empty string stays empty.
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
  // Who made the unit, as the unit record has it: only what was given.
  for (const char* name : {"operator", "workOrder", "lot"}) {
    if (const std::string text = r.Text(name); !text.empty()) out[name] = text;
  }
  return out;
}

// What the table shows: each programmer's latest record, every record, or a recall's boxes.
enum class Layout : std::uint8_t { Latest, History, Recall };

// A row of the table, as printed.
std::vector<std::string> TableRow(const records::PlantRecord& r, Layout layout) {
  const std::string serial = r.Text("serial");
  if (layout == Layout::Recall) {
    return {serial.empty() ? "-" : PrintableText(serial),
            r.host.empty() ? "-" : PrintableText(r.host), PrintableText(Field(r, "time")),
            PrintableText(Field(r, "programmer"))};
  }
  const bool history = layout == Layout::History;
  std::vector<std::string> row{PrintableText(serial), PrintableText(Field(r, "time"))};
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
  return row;
}

std::vector<std::string> TableHeader(Layout layout) {
  if (layout == Layout::Recall) return {"serial", "host", "time", "programmer"};
  std::vector<std::string> header{"serial", "time"};
  if (layout == Layout::History) header.push_back("outcome");
  for (const char* h : {"job", "file", "length", "crc16", "model", "host"}) header.push_back(h);
  return header;
}

void PrintRow(const std::vector<std::string>& row, const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t i = 0; i < row.size(); ++i) {
    line += row[i];
    // A row that arrived wider than the first walk saw (a table that changed between the two
    // asks) only moves its own columns.
    if (i + 1 < row.size()) {
      line += std::string(std::max(widths[i], row[i].size()) - row[i].size() + 2, ' ');
    }
  }
  std::cout << line << '\n';
}

// The answer in its order, record by record, as often as asked: again from the log or the table
// each time, so that it is never held in memory. False once a failure has been said. A visit
// returns false to end the walk there (the output no longer arrives: main says why).
using Visit = std::function<bool(const records::PlantRecord&)>;
using Walk = std::function<bool(const Visit&)>;

// The table needs the widths of its columns before its first row: one walk measures, the next
// prints. False when there was no row.
bool PrintTable(const Walk& walk, Layout layout, bool& failed) {
  std::vector<std::size_t> widths;
  for (const std::string& h : TableHeader(layout)) widths.push_back(h.size());
  std::size_t rows = 0;
  failed = !walk([&](const records::PlantRecord& r) {
    const std::vector<std::string> row = TableRow(r, layout);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    ++rows;
    return true;
  });
  if (failed || rows == 0) return false;
  PrintRow(TableHeader(layout), widths);
  failed = !walk([&](const records::PlantRecord& r) {
    PrintRow(TableRow(r, layout), widths);
    return std::cout.good();
  });
  return true;
}

// The same JSON array as one dump(2) of all the records, written element by element.
bool PrintJson(const Walk& walk) {
  bool first = true;
  const bool walked = walk([&](const records::PlantRecord& r) {
    const std::string element =
        RecordJson(r).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string out = first ? "[\n  " : ",\n  ";
    for (const char c : element) {
      out += c;
      if (c == '\n') out += "  ";
    }
    std::cout << out;
    first = false;
    return std::cout.good();
  });
  std::cout << (first ? "[]" : "\n]") << '\n';
  return walked;
}

void SayServerFailure(const std::string& connection, const records::OdbcError& error) {
  std::cerr << "tessaline-cli: error: the plant's records ("
            << PrintableText(records::MaskedConnection(connection))
            << ") cannot be read: " << PrintableText(error.message)
            << (error.sqlState.empty() ? "" : " [SQLSTATE " + error.sqlState + "]") << '\n';
}

// --stations: every station's row, those the server has not heard of for a minute marked (by
// the server's clock).
int RunStations(const RecordsOptions& options) {
  records::OdbcError error;
  const auto connection = records::OdbcConnection::Open(options.connection, {}, error);
  std::vector<records::StationRow> rows;
  if (connection) error = records::ListStations(*connection, rows);
  if (!connection || error.failed) {
    SayServerFailure(options.connection, error);
    return kExitIo;
  }
  if (options.json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const records::StationRow& r : rows) {
      nlohmann::ordered_json row;
      row["host"] = r.host;
      row["product"] = r.product;
      row["job"] = r.job;
      row["jobSha256"] = r.jobSha256;
      row["state"] = r.state;
      row["loaded"] = r.loaded;
      row["failed"] = r.failed;
      row["recordsWaiting"] = r.recordsWaiting;
      row["lastSeen"] = r.lastSeen;
      row["secondsSinceSeen"] = r.secondsSilent;
      row["notSeen"] = r.silent;
      out.push_back(std::move(row));
    }
    std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return kExitOk;
  }
  std::vector<std::vector<std::string>> table{{"host", "product", "job", "sha256", "state",
                                               "loaded", "failed", "waiting", "last seen", ""}};
  for (const records::StationRow& r : rows) {
    const auto dash = [](const std::string& text) {
      return text.empty() ? "-" : PrintableText(text);
    };
    table.push_back(
        {dash(r.host), dash(r.product), dash(r.job),
         r.jobSha256.empty() ? "-" : r.jobSha256.substr(0, 12), dash(r.state),
         std::to_string(r.loaded), std::to_string(r.failed), std::to_string(r.recordsWaiting),
         r.lastSeen,
         r.silent ? "NOT SEEN for " + std::to_string(r.secondsSilent / 60) + " min" : ""});
  }
  std::cout << TableText(table);
  return kExitOk;
}

int RunRecords(const RecordsOptions& options) {
  if (options.stations) return RunStations(options);
  records::RecordQuery query;
  query.serials = options.serials;
  query.history = options.history;
  query.workOrder = options.workOrder;
  if (options.jobGiven) {
    const std::optional<std::string> job = records::RecallJob(options.job);
    if (!job) {
      std::cerr << "tessaline-cli: error: --job " << PrintableText(options.job)
                << " is no job's SHA-256: give all 64 hex digits (as `tessaline-cli job show` "
                   "prints it; a prefix could name several jobs)\n";
      return kExitUsage;
    }
    query.job = *job;
  }
  if (options.sinceGiven) {
    query.since = SinceTime(options.since);
    if (!query.since) {
      std::cerr << "tessaline-cli: error: --since " << PrintableText(options.since)
                << " is no time: give 2026-12-16, 2026-12-16T08:00 or 2026-12-16T08:00:00+01:00\n";
      return kExitUsage;
    }
  }

  Walk walk;
  std::unique_ptr<records::OdbcConnection> connection;
  std::unique_ptr<records::LogReader> reader;
  std::vector<std::uint64_t> places;
  if (!options.connection.empty()) {
    records::OdbcError error;
    connection = records::OdbcConnection::Open(options.connection, {}, error);
    if (!connection) {
      SayServerFailure(options.connection, error);
      return kExitIo;
    }
    const records::Dialect dialect = records::DialectFor(connection->DbmsName());
    walk = [&, dialect, warned = false](const Visit& visit) mutable {
      records::FetchNotes notes;
      const records::OdbcError failed =
          records::FetchRecords(*connection, dialect, query, visit, notes);
      if (failed.failed) {
        SayServerFailure(options.connection, failed);
        // 42703: PostgreSQL's undefined column; 42S22: ODBC's (SQL Server's) column not found.
        if (!query.workOrder.empty() &&
            (failed.sqlState == "42703" || failed.sqlState == "42S22")) {
          std::cerr << "tessaline-cli: the table " << records::kUnitTable
                    << " may have been made before it had the column work_order: `tessaline-cli "
                       "records setup` adds it\n";
        }
        return false;
      }
      if (!warned && notes.unreadable > 0) {
        std::cerr << "tessaline-cli: warning: " << notes.unreadable
                  << " rows of the table hold no readable record: left out\n";
      }
      if (!warned && notes.byArrivalTime) {
        std::cerr << "tessaline-cli: warning: the table " << records::kUnitTable
                  << " has no column " << records::kReceivedSeq
                  << " (made by an older version): the latest record is the one that arrived "
                     "last by the server's clock (received)\n";
      }
      warned = true;
      return true;
    };
  } else {
    const std::filesystem::path log =
        options.log.empty() ? station::DefaultUnitLogPath() : options.log;
    if (log.empty()) {
      std::cerr << "tessaline-cli: error: " << NoDefaultLogText() << '\n';
      return kExitUsage;
    }
    OsError opened;
    bool notRegularFile = false;
    reader = records::LogReader::Open(log, station::HostName(), opened, &notRegularFile);
    if (notRegularFile) {
      std::cerr << "tessaline-cli: error: " << PrintableText(Utf8Of(log))
                << " is not a regular file (a pipe, a device or a socket) and is not read: give "
                   "the unit log's file\n";
      return kExitIo;
    }
    if (!reader) {
      std::cerr << "tessaline-cli: error: cannot read " << PrintableText(Utf8Of(log)) << ": "
                << OsErrorText(opened) << '\n';
      return kExitIo;
    }
    // One pass keeps where each serial's chosen records are; each walk reads those again.
    records::RecordSelection selection(query);
    records::PlantRecord r;
    for (records::LogReader::Line line;
         (line = reader->Next(r)) != records::LogReader::Line::End;) {
      if (line == records::LogReader::Line::Record) {
        selection.Add(r, reader->offset());
      } else {
        std::cerr << "tessaline-cli: warning: line " << reader->lineNumber() << " of "
                  << PrintableText(Utf8Of(log))
                  << " is not a unit record (cut off, or damaged): left out\n";
      }
    }
    if (reader->error().failed()) {
      std::cerr << "tessaline-cli: error: cannot read " << PrintableText(Utf8Of(log)) << ": "
                << OsErrorText(reader->error()) << '\n';
      return kExitIo;
    }
    places = selection.TakePlaces();
    walk = [&, log](const Visit& visit) {
      for (const std::uint64_t place : places) {
        // The log only grows: a line that no longer reads as the record it was has been
        // changed under us, and is left out.
        const std::optional<records::PlantRecord> again = reader->RecordAt(place);
        if (again && records::Counts(*again, query) && !visit(*again)) break;
      }
      if (reader->error().failed()) {
        std::cerr << "tessaline-cli: error: cannot read " << PrintableText(Utf8Of(log)) << ": "
                  << OsErrorText(reader->error()) << '\n';
        return false;
      }
      return true;
    };
  }

  if (!query.job.empty()) {
    // The recall: how many boxes, and of them how many name no serial, said beside the list.
    std::size_t boxes = 0, noSerial = 0;
    const Walk counted = [&](const Visit& visit) {
      boxes = noSerial = 0;
      return walk([&](const records::PlantRecord& r) {
        ++boxes;
        if (r.Text("serial").empty()) ++noSerial;
        return visit(r);
      });
    };
    bool failed = false;
    if (options.json) {
      failed = !PrintJson(counted);
    } else {
      PrintTable(counted, Layout::Recall, failed);
    }
    if (failed) return kExitIo;
    if (boxes == 0) {
      std::cerr << "tessaline-cli: no programmer's latest load is the job " << query.job << '\n';
    } else {
      std::cerr << "recall: " << boxes << (boxes == 1 ? " programmer" : " programmers")
                << " whose latest load is the job " << query.job;
      if (noSerial > 0) {
        std::cerr << "; " << noSerial << (noSerial == 1 ? " load names" : " loads name")
                  << " no serial (listed last, '-'): each may have been loaded again since";
      }
      std::cerr << '\n';
    }
    return kExitOk;
  }
  if (options.json) return PrintJson(walk) ? kExitOk : kExitIo;
  bool failed = false;
  if (!PrintTable(walk, options.history ? Layout::History : Layout::Latest, failed) && !failed) {
    std::cerr << "tessaline-cli: no record matches\n";
  }
  return failed ? kExitIo : kExitOk;
}

}  // namespace

void RegisterRecords(CLI::App& app, Context& context) {
  auto options = std::make_shared<RecordsOptions>();
  auto* verb = app.add_subcommand(
      "records",
      "What each programmer holds: the latest successful unit record per programmer serial, from "
      "the unit log or from the plant's table; with --job, the programmers that hold a job");
  auto* log = AddPathOption(*verb, "--log", options->log,
                            "The station's unit log (default: this PC's, as the station's)");
  auto* server =
      AddRecordsOption(*verb, options->connection,
                       "The plant's table instead: an ODBC connection string or data source name");
  log->excludes(server);
  verb->add_option("--serial", options->serials, "Only this programmer (repeatable)");
  auto* since = verb->add_option(
      "--since", options->since,
      "Only records from then on (2026-12-16, 2026-12-16T08:00, or with an offset; "
      "local time without one)");
  verb->add_option("--work-order", options->workOrder,
                   "Only the records of this work order (as the station's --work-order gave it)")
      ->check(MadeByValidator("the work order"))
      ->option_text("ID");
  auto* history =
      verb->add_flag("--history", options->history,
                     "Every record of those programmers, loaded or failed, oldest first");
  auto* job =
      verb->add_option("--job", options->job,
                       "The recall: every programmer whose latest load is this job (its SHA-256, "
                       "64 hex digits), with its station's host and the time; then the job's loads "
                       "that name no serial")
          ->option_text("SHA256");
  job->excludes(history);
  verb->add_flag("--json", options->json, "Print a JSON array instead of the table");
  auto* stations = verb->add_flag(
      "--stations", options->stations,
      "The stations instead (tessaline_stations, with --records): each one's product, job, "
      "state, counters and when it was last seen; those not seen for a minute are marked");
  stations->needs(server)
      ->excludes(log)
      ->excludes("--serial")
      ->excludes(since)
      ->excludes("--history");
  RegisterRecordsSetup(*verb, context);
  verb->callback([&context, options, since, job, verb] {
    if (verb->got_subcommand("setup")) return;  // setup ran
    options->sinceGiven = since->count() > 0;
    options->jobGiven = job->count() > 0;
    context.exitCode = RunRecords(*options);
  });
}

}  // namespace tessaline::cli
