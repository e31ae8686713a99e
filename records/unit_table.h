#pragma once
// The plant's table of unit records, `tessaline_units`: one row per unit, keyed by its unit id,
// with the record's fields as columns for dashboards and the whole record beside them. Made by
// the first station that finds it missing. The column types follow the server (PostgreSQL,
// SQL Server, anything else in plain SQL types).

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
  bool createIfNotExists = false;
};
Dialect DialectFor(std::string_view dbmsName);

std::string CreateTableSql(const Dialect& dialect);
std::string InsertSql(const Dialect& dialect);
// The insert's parameters for a record, in InsertSql's order.
std::vector<OdbcValue> InsertParameters(const PlantRecord& record);

// Makes the table when it is missing.
OdbcError EnsureTable(OdbcConnection& connection, const Dialect& dialect);

enum class InsertOutcome : std::uint8_t {
  Inserted,
  AlreadyThere,  // refused as a duplicate, and the row with this unit id is there: done
  Failed,        // `error` says why
};
InsertOutcome Insert(OdbcConnection& connection, const Dialect& dialect, const PlantRecord& record,
                     OdbcError& error);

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
