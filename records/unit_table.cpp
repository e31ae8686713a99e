#include "records/unit_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>

#include "records/plant_jobs.h"

namespace tessaline::records {
namespace {

// Decides both a column's SQL type (TypeOf) and how its JSON value is checked and converted
// (ColumnValue).
enum class Kind : std::uint8_t { Key, Text, Time, Integer, Boolean, Real, Document };

struct Column {
  const char* name;
  Kind kind;
  const char* field;  // the record's field ("" for those made here)
  // Who made the unit: added after the first tables were made, so a table the administrator
  // has not upgraded yet lacks them (Dialect::madeByColumns).
  bool madeBy = false;
};

// The columns in table order; README lists them.
constexpr Column kColumns[] = {
    {"unit_id", Kind::Key, ""},
    {"time", Kind::Time, "time"},
    {"host", Kind::Text, ""},
    {"programmer", Kind::Text, "programmer"},
    {"serial", Kind::Text, "serial"},
    {"job", Kind::Text, "job"},
    {"job_sha256", Kind::Text, "jobSha256"},
    {"file", Kind::Text, "file"},
    {"length", Kind::Integer, "length"},
    {"crc16", Kind::Integer, "crc16"},
    {"model", Kind::Text, "model"},
    {"code", Kind::Integer, "code"},
    {"outcome", Kind::Text, "outcome"},
    {"exit_code", Kind::Integer, "exitCode"},
    {"downloaded", Kind::Boolean, "downloaded"},
    {"blocks", Kind::Integer, "blocks"},
    {"blocks_done", Kind::Integer, "blocksDone"},
    {"seconds", Kind::Real, "seconds"},
    {"failed_step", Kind::Text, ""},
    {"message", Kind::Text, "message"},
    {"record", Kind::Document, ""},
    {"operator_name", Kind::Text, "operator", true},
    {"work_order", Kind::Text, "workOrder", true},
    {"lot", Kind::Text, "lot", true},
};

// The columns a table of `d` takes records in, in table order.
bool Takes(const Dialect& d, const Column& c) { return !c.madeBy || d.madeByColumns; }

std::string TypeOf(const Dialect& d, Kind kind) {
  switch (kind) {
    case Kind::Key:
      return d.key;
    case Kind::Text:
      return d.text;
    case Kind::Time:
      return d.time;
    case Kind::Integer:
      return "INTEGER";
    case Kind::Boolean:
      return d.boolean;
    case Kind::Real:
      return d.real;
    case Kind::Document:
      return d.document;
  }
  // Reached only by a value outside the enumerators, since the switch handles each of them.
  return d.text;
}

// Takes plain JSON rather than a PlantRecord, so that it can also read inside the nested
// failedStep object. An empty string stays an empty string; only a missing or non-text field
// becomes NULL.
OdbcValue TextValue(const nlohmann::json& record, const char* field) {
  const auto it = record.find(field);
  if (it == record.end() || !it->is_string()) return std::monostate{};
  return it->get<std::string>();
}

// The value of one column for a record; NULL when the record lacks the field or holds
// something else than the column takes.
OdbcValue ColumnValue(const PlantRecord& r, const Column& c) {
  // These columns are settled by name before the field lookup. The id and host come from the
  // PlantRecord because the JSON may lack them: the id may be derived, and the host may be the
  // caller's.
  const std::string_view name = c.name;
  if (name == "unit_id") return r.unitId;
  if (name == "host") return r.host;
  if (name == "record") return r.text;
  if (name == "failed_step") {
    const auto step = r.record.find("failedStep");
    if (step == r.record.end() || !step->is_object()) return std::monostate{};
    return TextValue(*step, "step");
  }
  const auto it = r.record.find(c.field);
  if (it == r.record.end()) return std::monostate{};
  switch (c.kind) {
    case Kind::Time:
      // A time the server could not read would refuse the row: such a record keeps its time in
      // the record column only.
      if (!r.when) return std::monostate{};
      // The time goes out as written, offset included; `when` only proves that it can be read.
      return TextValue(r.record, c.field);
    case Kind::Integer:
      if (!it->is_number_integer()) return std::monostate{};
      // INTEGER is taken as 32 bits: a length of 3000000000 becomes NULL here instead of making
      // the server refuse the whole row.
      if (it->get<std::int64_t>() < INT32_MIN || it->get<std::int64_t>() > INT32_MAX) {
        return std::monostate{};
      }
      return it->get<std::int64_t>();
    case Kind::Real:
      // Whole numbers pass too, so 12 is stored as 12.0.
      if (!it->is_number()) return std::monostate{};
      return it->get<double>();
    case Kind::Boolean:
      if (!it->is_boolean()) return std::monostate{};
      // OdbcValue has no boolean, so the value travels as text and InsertSql casts it to the
      // server's type.
      return std::string(it->get<bool>() ? "1" : "0");
    case Kind::Key:
    case Kind::Text:
    case Kind::Document:
      break;
  }
  return TextValue(r.record, c.field);
}

// The type of received_seq: a number the server counts up; "" where there is no portable one
// (such a table orders by `received`).
std::string ReceivedSeqType(const Dialect& d) { return d.sequence; }

// The serial in byte order, as the answer from a log is ordered, and as a unit of its own
// whatever the server's collation (SQL Server's are mostly case-blind).
std::string SerialKey(const Dialect& d) {
  if (d.name == "PostgreSQL") return "serial COLLATE \"C\"";
  if (d.name == "Microsoft SQL Server") return "serial COLLATE Latin1_General_BIN2";
  return "serial";
}

}  // namespace

Dialect DialectFor(std::string_view dbms) {
  if (dbms == "PostgreSQL") {
    return {"PostgreSQL",
            "VARCHAR(64) NOT NULL PRIMARY KEY",
            "TEXT",
            "TIMESTAMP WITH TIME ZONE",
            "BOOLEAN",
            "DOUBLE PRECISION",
            "JSONB",
            "TIMESTAMP WITH TIME ZONE NOT NULL DEFAULT CURRENT_TIMESTAMP",
            "BIGINT GENERATED ALWAYS AS IDENTITY",
            true,
            true};
  }
  if (dbms == "Microsoft SQL Server") {
    return {"Microsoft SQL Server",
            "VARCHAR(64) NOT NULL PRIMARY KEY",
            "NVARCHAR(1000)",
            "DATETIMEOFFSET",
            "BIT",
            "FLOAT",
            "NVARCHAR(MAX)",
            "DATETIMEOFFSET NOT NULL DEFAULT SYSDATETIMEOFFSET()",
            "BIGINT IDENTITY(1,1) NOT NULL",
            false,
            false};
  }
  return {"",
          "VARCHAR(64) NOT NULL PRIMARY KEY",
          "VARCHAR(1000)",
          "VARCHAR(40)",
          "SMALLINT",
          "DOUBLE PRECISION",
          "VARCHAR(8000)",
          "TIMESTAMP DEFAULT CURRENT_TIMESTAMP",
          "",
          false,
          false};
}

std::string CreateTableSql(const Dialect& d) {
  std::string sql = std::string("CREATE TABLE ") + (d.createIfNotExists ? "IF NOT EXISTS " : "") +
                    std::string(kUnitTable) + " (";
  for (const Column& c : kColumns) sql += std::string(c.name) + " " + TypeOf(d, c.kind) + ", ";
  sql += "received " + d.received;
  if (const std::string type = ReceivedSeqType(d); !type.empty()) {
    sql += ", " + std::string(kReceivedSeq) + " " + type;
  }
  return sql + ")";
}

namespace {

// The names of the columns that pass `which`, in table order.
template <typename Which>
std::string ColumnNames(Which which) {
  std::string names;
  for (const Column& c : kColumns) {
    if (which(c)) names += (names.empty() ? "" : ", ") + std::string(c.name);
  }
  return names;
}

std::string ColumnNames(const Dialect& d) {
  return ColumnNames([&](const Column& c) { return Takes(d, c); });
}

// One row's "(?, CAST(? AS ...), ...)".
std::string RowValues(const Dialect& d) {
  std::string values;
  for (const Column& c : kColumns) {
    if (!Takes(d, c)) continue;
    const bool cast = c.kind == Kind::Time || c.kind == Kind::Boolean || c.kind == Kind::Document;
    values += (values.empty() ? "" : ", ") +
              (cast ? "CAST(? AS " + TypeOf(d, c.kind) + ")" : std::string("?"));
  }
  return "(" + values + ")";
}

}  // namespace

std::string InsertSql(const Dialect& d) {
  return "INSERT INTO " + std::string(kUnitTable) + " (" + ColumnNames(d) + ") VALUES " +
         RowValues(d);
}

std::vector<OdbcValue> InsertParameters(const Dialect& d, const PlantRecord& r) {
  std::vector<OdbcValue> values;
  values.reserve(std::size(kColumns));
  for (const Column& c : kColumns) {
    if (Takes(d, c)) values.push_back(ColumnValue(r, c));
  }
  return values;
}

namespace {

bool StateIs(const OdbcError& e, std::initializer_list<std::string_view> states) {
  for (const std::string_view s : states) {
    if (e.sqlState == s) return true;
  }
  return false;
}

// The table is not there: 42P01 (PostgreSQL), 42S02 (ODBC, SQL Server).
bool TableMissing(const OdbcError& e) { return StateIs(e, {"42P01", "42S02"}); }

// A column that takes text (or a time as text) but holds numbers would refuse every record:
// the table is of another shape. `types` are those of the columns `which` passes, in order.
template <typename Which>
OdbcError CheckTypes(const std::vector<OdbcConnection::ColumnKind>& types, Which which,
                     TableProblem& p) {
  std::size_t i = 0;
  for (const Column& c : kColumns) {
    if (!which(c)) continue;
    if (i >= types.size()) break;
    const bool text = c.kind == Kind::Key || c.kind == Kind::Text || c.kind == Kind::Document ||
                      c.kind == Kind::Time;
    if (text && types[i] == OdbcConnection::ColumnKind::Number) {
      p = TableProblem::OtherShape;
      // 42804: the standard's datatype mismatch.
      return {"42804", "the column " + std::string(c.name) + " holds numbers", true};
    }
    ++i;
  }
  return {};
}

bool ColumnMissing(const OdbcError& e) { return StateIs(e, {"42703", "42S22"}); }

}  // namespace

OdbcError EnsureTable(OdbcConnection& connection, Dialect& d, TableProblem* problem) {
  TableProblem ignored = TableProblem::None;
  TableProblem& p = problem != nullptr ? *problem : ignored;
  p = TableProblem::None;
  d.madeByColumns = true;
  const auto first = [](const Column& c) { return !c.madeBy; };
  const auto madeBy = [](const Column& c) { return c.madeBy; };
  // Every column the records need, no row.
  const std::string look =
      "SELECT " + ColumnNames(first) + " FROM " + std::string(kUnitTable) + " WHERE 1 = 0";
  std::vector<OdbcConnection::ColumnKind> types;
  OdbcError error = connection.ResultColumns(look, types);
  if (error.failed && TableMissing(error)) {
    error = connection.Run(CreateTableSql(d), {});
    if (error.failed) {
      // Another station may have made it meanwhile (also a race of two CREATE TABLE IF NOT
      // EXISTS, which PostgreSQL can refuse with a duplicate key of its catalogue).
      const OdbcError again = connection.Run(look, {});
      if (again.failed) {
        p = TableProblem::Missing;
        return error;
      }
    }
    error = connection.ResultColumns(look, types);
  }
  if (error.failed) {
    // 42703, 42S22: a column not found.
    if (ColumnMissing(error)) {
      p = TableProblem::OtherShape;
    } else if (RefusalOf(error) == Refusal::Other) {
      p = TableProblem::Unreadable;
    }
    return error;
  }
  if (error = CheckTypes(types, first, p); error.failed) return error;
  // A table made before the columns of who made each unit takes records without them (each
  // record keeps them in its `record` column) until the administrator's setup adds them.
  error = connection.ResultColumns(
      "SELECT " + ColumnNames(madeBy) + " FROM " + std::string(kUnitTable) + " WHERE 1 = 0", types);
  if (error.failed && !ColumnMissing(error)) return error;
  d.madeByColumns = !error.failed;
  if (d.madeByColumns) {
    if (error = CheckTypes(types, madeBy, p); error.failed) return error;
  }
  std::vector<std::vector<std::string>> indexes;
  if (error = connection.UniqueIndexes(kUnitTable, indexes); error.failed) return error;
  const auto unitId = [](const std::vector<std::string>& columns) {
    if (columns.size() != 1) return false;
    std::string name = columns[0];
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "unit_id";
  };
  if (std::none_of(indexes.begin(), indexes.end(), unitId)) {
    p = TableProblem::NoUniqueKey;
    return {"", "", true};
  }
  return {};
}

namespace {

std::string MadeByColumnsSql(const Dialect& d) {
  std::string sql = "ALTER TABLE " + std::string(kUnitTable);
  bool first = true;
  for (const Column& c : kColumns) {
    if (!c.madeBy) continue;
    sql += std::string(first ? " " : ", ") + "ADD COLUMN IF NOT EXISTS " + c.name + " " +
           TypeOf(d, c.kind);
    first = false;
  }
  return sql;
}

// PostgreSQL's JSONB record: its text fields into the columns, where all three are empty.
std::string MadeByFillSql() {
  std::string set, named, empty;
  for (const Column& c : kColumns) {
    if (!c.madeBy) continue;
    const std::string field = std::string("record -> '") + c.field + "'";
    set += (set.empty() ? "" : ", ") + std::string(c.name) + " = CASE WHEN jsonb_typeof(" + field +
           ") = 'string' THEN record ->> '" + c.field + "' END";
    named += (named.empty() ? "" : " OR ") + std::string("jsonb_typeof(") + field + ") = 'string'";
    empty += std::string(" AND ") + c.name + " IS NULL";
  }
  return "UPDATE " + std::string(kUnitTable) + " SET " + set + " WHERE (" + named + ")" + empty;
}

// SetupSql's statements that make and upgrade the table: once they ran, Setup checks it.
constexpr std::size_t kTableStatements = 4;

}  // namespace

std::vector<std::string> SetupSql(const Dialect& d) {
  if (d.name != "PostgreSQL") return {};
  const std::string table(kUnitTable), station(kStationRole), reader(kReaderRole);
  const std::string latest(kLatestView), perDay(kPerDayView);
  const auto role = [](const std::string& name) {
    return "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '" + name + "') THEN CREATE ROLE " +
           name + " NOLOGIN; END IF;";
  };
  std::vector<std::string> statements{
      CreateTableSql(d),
      // A table made by a station of an older version has no received_seq yet.
      "ALTER TABLE " + table + " ADD COLUMN IF NOT EXISTS " + std::string(kReceivedSeq) + " " +
          ReceivedSeqType(d),
      // Nor the columns of who made each unit: added, and filled from the records that name them
      // (those a station sent before the table had the columns).
      MadeByColumnsSql(d),
      MadeByFillSql(),
      "DO $$ BEGIN " + role(station) + " " + role(reader) + " END $$",
      "DO $$ BEGIN EXECUTE format('GRANT USAGE ON SCHEMA %I TO " + station + ", " + reader +
          "', current_schema()); END $$",
      "GRANT SELECT, INSERT ON " + table + " TO " + station,
      "GRANT SELECT ON " + table + " TO " + reader,
      // What each programmer holds: of its good records the one the server received last (not
      // the station's clock, which may have been set back).
      "CREATE OR REPLACE VIEW " + latest +
          " AS SELECT DISTINCT ON (serial) serial, time, job, job_sha256, file, length, crc16, "
          "model, host, unit_id, received, operator_name, work_order, lot FROM " +
          table + " WHERE outcome = 'ok' AND serial IS NOT NULL ORDER BY serial, received_seq DESC",
      "CREATE OR REPLACE VIEW " + perDay +
          " AS SELECT CAST(coalesce(time, received) AS DATE) AS day, host, coalesce(job, file) "
          "AS image, outcome, count(*) AS units FROM " +
          table + " GROUP BY 1, 2, 3, 4",
      "GRANT SELECT ON " + latest + ", " + perDay + " TO " + reader,
      // Per work order: its units loaded and failed, the programmers loaded, its first and
      // last unit.
      "CREATE OR REPLACE VIEW " + std::string(kWorkOrderView) +
          " AS SELECT work_order, count(*) FILTER (WHERE outcome = 'ok') AS loaded, "
          "count(*) FILTER (WHERE outcome IS DISTINCT FROM 'ok') AS failed, "
          "count(DISTINCT nullif(serial, '')) FILTER (WHERE outcome = 'ok') AS programmers, "
          "min(coalesce(time, received)) AS first_time, max(coalesce(time, received)) AS "
          "last_time FROM " +
          table + " WHERE work_order IS NOT NULL GROUP BY work_order",
      "GRANT SELECT ON " + std::string(kWorkOrderView) + " TO " + reader,
  };
  // The released jobs and the stations' rows, after the roles they grant to.
  for (std::string& statement : PlantJobsSetupSql()) statements.push_back(std::move(statement));
  return statements;
}

OdbcError Setup(OdbcConnection& connection, const Dialect& d, TableProblem& problem) {
  problem = TableProblem::None;
  const std::vector<std::string> statements = SetupSql(d);
  if (OdbcError e = connection.Begin(); e.failed) return e;
  OdbcError error;
  for (std::size_t i = 0; i < statements.size() && !error.failed; ++i) {
    error = connection.Run(statements[i], {});
    // Once the table is there (and has received_seq), is it one the records can go into?
    if (!error.failed && i + 1 == kTableStatements) {
      Dialect table = d;
      error = EnsureTable(connection, table, &problem);
    }
  }
  const OdbcError end = connection.End(!error.failed);
  return error.failed ? error : end;
}

Refusal RefusalOf(const OdbcError& e) {
  const std::string_view s = e.sqlState;
  if (s == "57014" || s == "HYT00" || s == "HYT01") return Refusal::Timeout;
  if (s.starts_with("08") || s.starts_with("57P")) return Refusal::Connection;
  if (s.starts_with("22") || s.starts_with("23") || s.starts_with("54")) return Refusal::Content;
  return Refusal::Other;
}

InsertOutcome Insert(OdbcConnection& connection, const Dialect& d, const PlantRecord& record,
                     OdbcError& error) {
  error = connection.Run(InsertSql(d), InsertParameters(d, record));
  if (!error.failed) return InsertOutcome::Inserted;
  if (!error.integrity()) return InsertOutcome::Failed;
  // A duplicate key means an earlier attempt got through (its answer lost, or the cursor not yet
  // written): done. Class 23 covers other rules too (SQL Server says 23000 for all of them), so
  // the row itself is asked for before the record counts as done.
  OdbcRows rows;
  const OdbcError check =
      connection.Run("SELECT COUNT(*) FROM " + std::string(kUnitTable) + " WHERE unit_id = ?",
                     {record.unitId}, &rows);
  if (check.failed) {
    error = check;
    return InsertOutcome::Failed;
  }
  if (!rows.empty() && !rows[0].empty() && rows[0][0] && *rows[0][0] != "0") {
    error = {};
    return InsertOutcome::AlreadyThere;
  }
  return InsertOutcome::Failed;
}

namespace {

// A value as an element of a PostgreSQL array literal: NULL, or quoted with '"' and the
// backslash escaped.
void AppendElement(std::string& array, const OdbcValue& value) {
  if (array.size() > 1) array += ',';
  if (std::holds_alternative<std::monostate>(value)) {
    array += "NULL";
    return;
  }
  std::string text;
  if (const auto* s = std::get_if<std::string>(&value)) {
    text = *s;
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    text = std::to_string(*i);
  } else {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(value)).ptr;
    text.assign(buffer, end);
  }
  array += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') array += '\\';
    array += c;
  }
  array += '"';
}

}  // namespace

OdbcError InsertBatch(OdbcConnection& connection, const Dialect& d,
                      const std::vector<const PlantRecord*>& records, std::uint64_t& inserted) {
  inserted = 0;
  if (records.empty()) return {};
  // One parameter per column, an array of the batch's values: the statement stays small
  // however many rows it takes, and the server reads it quickly.
  std::vector<OdbcValue> parameters;
  std::string sql =
      "INSERT INTO " + std::string(kUnitTable) + " (" + ColumnNames(d) + ") SELECT * FROM unnest(";
  for (const Column& c : kColumns) {
    if (!Takes(d, c)) continue;
    std::string array = "{";
    for (const PlantRecord* r : records) AppendElement(array, ColumnValue(*r, c));
    parameters.emplace_back(array + "}");
    const std::string type = c.kind == Kind::Key ? d.text : TypeOf(d, c.kind);
    sql += (parameters.size() > 1 ? ", CAST(? AS " : "CAST(? AS ") + type + "[])";
  }
  sql += ") ON CONFLICT (unit_id) DO NOTHING";
  std::int64_t affected = -1;
  OdbcError error = connection.Run(sql, parameters, nullptr, &affected);
  if (error.failed) return error;
  inserted = affected < 0 ? 0 : static_cast<std::uint64_t>(affected);
  return {};
}

OdbcError FetchRecords(OdbcConnection& connection, const Dialect& d, const RecordQuery& query,
                       const std::function<bool(const PlantRecord&)>& each, FetchNotes& notes) {
  const std::string table(kUnitTable);
  const bool postgres = d.name == "PostgreSQL", sqlServer = d.name == "Microsoft SQL Server";
  // The table of an older version has no received_seq: the arrival time then, with the unit id
  // to keep the order of rows that arrived in the same instant the same at every ask.
  bool sequence = !ReceivedSeqType(d).empty();
  if (sequence) {
    const OdbcError probe = connection.Run(
        "SELECT " + std::string(kReceivedSeq) + " FROM " + table + " WHERE 1 = 0", {});
    // 42703: PostgreSQL's undefined column; 42S22: ODBC's (SQL Server's) column not found.
    if (probe.failed && probe.sqlState != "42703" && probe.sqlState != "42S22") return probe;
    sequence = !probe.failed;
    notes.byArrivalTime = probe.failed;
  }
  const std::string received = sequence ? std::string(kReceivedSeq) : "received, unit_id";
  const std::string lastFirst =
      sequence ? std::string(kReceivedSeq) + " DESC" : "received DESC, unit_id DESC";

  const std::string named = " WHERE serial <> ''";
  std::string where = named;
  std::vector<OdbcValue> parameters;
  if (!query.history) where += " AND outcome = 'ok'";
  if (!query.serials.empty()) {
    where += " AND serial IN (";
    for (std::size_t i = 0; i < query.serials.size(); ++i) {
      where += i == 0 ? "?" : ", ?";
      parameters.emplace_back(query.serials[i]);
    }
    where += ")";
  }
  if (!query.workOrder.empty()) {
    where += " AND work_order = ?";
    parameters.emplace_back(query.workOrder);
  }
  // Other servers keep the time as text: `since` is applied here as the rows pass.
  if (query.since && (postgres || sqlServer)) {
    // Neither server takes a year before 1 (nor holds a row of one): the first instant of year 1
    // then, which leaves out the same rows.
    const std::chrono::sys_seconds first{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};
    const std::chrono::sys_seconds since = std::max(*query.since, first);
    const auto day = std::chrono::floor<std::chrono::days>(since);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss<std::chrono::seconds> time{since - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    where += " AND time >= CAST(? AS " + d.time + ")";
    parameters.emplace_back(std::string(text));
  }

  const std::string key = SerialKey(d);
  // A recall on PostgreSQL and SQL Server: the server picks each serial's latest load, keeps
  // those of the job and adds the job's loads without a serial, in one statement. Elsewhere the
  // latest per serial is picked here as the rows pass, and the job checked then (loads without a
  // serial are not asked for there).
  const bool recall = !query.job.empty() && (postgres || sqlServer);
  std::string sql;
  if (recall) {
    const std::string arrival = sequence ? std::string(kReceivedSeq) : "received";
    const std::string columns = "unit_id, host, record, ";
    const std::string latest =
        postgres ? "SELECT DISTINCT ON (" + key + ") " + columns + "serial, job_sha256, " +
                       arrival + " FROM " + table + where + " ORDER BY " + key + ", " + lastFirst
                 : "SELECT " + columns + "serial, job_sha256, " + arrival +
                       ", ROW_NUMBER() OVER (PARTITION BY " + key + " ORDER BY " + lastFirst +
                       ") AS newest FROM " + table + where;
    std::vector<OdbcValue> both = parameters;
    sql = "SELECT " + columns + "0 AS part, " + key + " AS serial_key, " + arrival + " FROM (" +
          latest + ") AS latest WHERE " + (postgres ? "" : "newest = 1 AND ") +
          "lower(job_sha256) = ?";
    both.emplace_back(query.job);
    if (query.serials.empty()) {
      sql += " UNION ALL SELECT " + columns + "1 AS part, " + key + " AS serial_key, " + arrival +
             " FROM " + table + " WHERE coalesce(serial, '') = ''" + where.substr(named.size()) +
             " AND lower(job_sha256) = ?";
      both.insert(both.end(), parameters.begin(), parameters.end());
      both.emplace_back(query.job);
    }
    sql += " ORDER BY part, serial_key, " + arrival + ", unit_id";
    parameters = std::move(both);
  } else if (!query.history && postgres) {
    sql = "SELECT DISTINCT ON (" + key + ") unit_id, host, record FROM " + table + where +
          " ORDER BY " + key + ", " + lastFirst;
  } else if (!query.history && sqlServer) {
    sql =
        "SELECT unit_id, host, record FROM (SELECT unit_id, host, record, serial, "
        "ROW_NUMBER() OVER (PARTITION BY " +
        key + " ORDER BY " + lastFirst + ") AS newest FROM " + table + where +
        ") AS ranked WHERE newest = 1 ORDER BY " + key;
  } else {
    sql =
        "SELECT unit_id, host, record FROM " + table + where + " ORDER BY " + key + ", " + received;
  }

  // Rows come by serial, each serial's in the order received: the last of a serial's that counts
  // is its latest (the server has left one per serial where it picks them).
  std::optional<PlantRecord> pending;
  bool ended = false;  // `each` wants no more
  // The latest of a serial's, unless it is not of the recalled job.
  const auto latest = [&](const PlantRecord& r) { return !Recalled(r, query) || each(r); };
  const auto take = [&](OdbcRow& row) {
    std::optional<PlantRecord> r;
    if (row.size() >= 3 && row[0] && row[2]) {
      r = RecordFromRow(std::move(*row[0]), row[1].value_or(""), *row[2]);
    }
    if (!r) {
      ++notes.unreadable;
      return true;
    }
    if (!Counts(*r, query)) return true;
    if (query.history || recall) {
      ended = !each(*r);
    } else {
      if (pending && pending->Text("serial") != r->Text("serial")) ended = !latest(*pending);
      pending = std::move(r);
    }
    if (ended) pending.reset();
    return !ended;
  };

  OdbcError error;
  if (postgres) {
    // psqlODBC keeps a whole result in memory before handing out its first row; a cursor's rows
    // come a batch at a time. The cursor lives in a read-only transaction of its own.
    error = connection.Run("BEGIN READ ONLY", {});
    if (!error.failed) {
      error = connection.Run("DECLARE tessaline_answer NO SCROLL CURSOR FOR " + sql, parameters);
    }
    for (std::size_t got = 1; !error.failed && got > 0 && !ended;) {
      got = 0;
      error = connection.Stream("FETCH FORWARD 1000 FROM tessaline_answer", {}, [&](OdbcRow& row) {
        ++got;
        return take(row);
      });
    }
    // A read-only transaction has nothing to keep: it ends alike either way.
    const OdbcError closed = connection.Run(error.failed ? "ROLLBACK" : "COMMIT", {});
    if (!error.failed) error = closed;
  } else {
    error = connection.Stream(sql, parameters, take);
  }
  if (error.failed) return error;
  if (pending) latest(*pending);
  return {};
}

}  // namespace tessaline::records
