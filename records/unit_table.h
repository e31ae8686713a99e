#pragma once
// The plant's table of unit records, `tessaline_units`: one row per unit, keyed by its unit id,
// with the record's fields as columns for dashboards and the whole record beside them. Made by
// the database's administrator (`tessaline-cli records setup`), or by the first station that
// finds it missing and may make it. The column types follow the server (PostgreSQL, SQL Server,
// anything else in plain SQL types).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/odbc.h"
#include "records/plant_record.h"

namespace tessaline::records {

inline constexpr std::string_view kUnitTable = "tessaline_units";
// The order in which the server received the rows: a number the server gives each row as it
// arrives (PostgreSQL and SQL Server; other servers' tables have none). The latest record of a
// serial is the one received last, whatever the stations' clocks say. Never named by an insert.
inline constexpr std::string_view kReceivedSeq = "received_seq";

// The server's SQL types for the columns, chosen by its product name.
struct Dialect {
  std::string name;      // "PostgreSQL", "Microsoft SQL Server", "" for anything else
  std::string key;       // the unit id
  std::string text;      // a text field
  std::string time;      // an instant with its offset
  std::string boolean;   // true / false
  std::string real;      // seconds
  std::string document;  // the whole record
  std::string received;  // DEFAULT of the row's arrival time
  std::string sequence;  // the server's own count of the rows it received; "" where none
  bool createIfNotExists = false;
  bool batchInsert = false;  // many rows in one INSERT, a duplicate unit id passed over
  // The table has the columns of who made each unit (operator_name, work_order, lot): false for
  // a table made before them that the administrator's setup has not upgraded yet, which then
  // takes records without them (EnsureTable finds out).
  bool madeByColumns = true;
};
Dialect DialectFor(std::string_view dbmsName);

std::string CreateTableSql(const Dialect& dialect);
std::string InsertSql(const Dialect& dialect);
// The insert's parameters for a record, in InsertSql's order.
std::vector<OdbcValue> InsertParameters(const Dialect& dialect, const PlantRecord& record);

// What keeps the table from taking records.
enum class TableProblem : std::uint8_t {
  None,
  Missing,      // not there, and this role may not make it (`error`)
  Unreadable,   // there, but this role may not read it (`error`)
  OtherShape,   // a column the records need is missing, or holds numbers where they bring text
                // (`error`)
  NoUniqueKey,  // no primary key or unique constraint on unit_id alone: a record sent twice
                // would be two rows
};

// Looks at the table first and makes it only when it is missing (a station's role may have no
// right to make tables: the administrator's setup made it); then checks that it has every column
// and a unique key on unit_id. `problem` says what keeps it from taking records. Sets
// `dialect.madeByColumns` to what the table has.
OdbcError EnsureTable(OdbcConnection& connection, Dialect& dialect,
                      TableProblem* problem = nullptr);

// What the database's administrator runs once (`tessaline-cli records setup`), PostgreSQL only:
// the table, a role for the stations (INSERT and SELECT on the table, nothing else), a role for
// dashboards and reports (SELECT on the table and the views) and the views. The roles cannot log
// in: the administrator gives them to the stations' and the readers' logins.
inline constexpr std::string_view kStationRole = "tessaline_station";
inline constexpr std::string_view kReaderRole = "tessaline_reader";
inline constexpr std::string_view kLatestView = "tessaline_latest";  // latest good per serial
inline constexpr std::string_view kPerDayView = "tessaline_units_per_day";
inline constexpr std::string_view kWorkOrderView = "tessaline_work_orders";

// The statements, in order; empty for a server other than PostgreSQL.
std::vector<std::string> SetupSql(const Dialect& dialect);

// Runs SetupSql in one transaction, all of it or nothing; after the table is there, checks it as
// EnsureTable does (`problem`: another shape, no unique key on unit_id: nothing is made then).
OdbcError Setup(OdbcConnection& connection, const Dialect& dialect, TableProblem& problem);

// How a failed statement is taken.
enum class Refusal : std::uint8_t {
  Content,     // the server refuses this record for what it holds (SQLSTATE class 22, 23, 54)
  Connection,  // the connection failed or the server ended it (08, 57P0x)
  Timeout,     // the statement did not end within its limit (57014, HYT00, HYT01)
  Other,       // anything else: a right missing, the server out of room, the driver
};
Refusal RefusalOf(const OdbcError& error);

enum class InsertOutcome : std::uint8_t {
  Inserted,
  AlreadyThere,  // refused as a duplicate, and the row with this unit id is there: done
  Failed,        // `error` says why
};
InsertOutcome Insert(OdbcConnection& connection, const Dialect& dialect, const PlantRecord& record,
                     OdbcError& error);

// Where `dialect.batchInsert` holds (PostgreSQL): the records in one statement, each column's
// values as one array, those whose unit id is there already passed over by the server; `inserted`
// is told how many rows it made. Any failure fails the whole statement (nothing inserted): then the
// records go one by one (Insert).
OdbcError InsertBatch(OdbcConnection& connection, const Dialect& dialect,
                      const std::vector<const PlantRecord*>& records, std::uint64_t& inserted);

// What FetchRecords noticed beside the records.
struct FetchNotes {
  std::size_t unreadable = 0;  // rows whose record cannot be read: left out
  // The table lacks received_seq (made by an older version): the latest is the one that arrived
  // last by `received`, the server's clock at its arrival.
  bool byArrivalTime = false;
};

// The answer to `query` (plant_record.h: Select's rule) from the table, each record handed to
// `each` in the answer's order as the rows arrive, none kept (`each` returning false ends it
// there). The server does the work: the serials, the successful downloads and, on PostgreSQL and
// SQL Server, the latest per serial and `since`; other servers order the rows and the latest is
// picked here as they pass.
OdbcError FetchRecords(OdbcConnection& connection, const Dialect& dialect, const RecordQuery& query,
                       const std::function<bool(const PlantRecord&)>& each, FetchNotes& notes);

}  // namespace tessaline::records
