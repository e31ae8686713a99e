#pragma once
// The plant's table of unit records, `tessaline_units`: one row per unit, keyed by its unit id,
// with the record's fields as columns for dashboards and the whole record beside them. Made by
// the first station that finds it missing. The column types follow the server (PostgreSQL,
// SQL Server, anything else in plain SQL types).

#include <string>
#include <string_view>
#include <vector>

#include "records/odbc.h"
#include "records/plant_record.h"

namespace tessaline::records {

inline constexpr std::string_view kUnitTable = "tessaline_units";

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

// Every record in the table (of these serials, when any are given), in the order the server
// gives them. Rows whose record cannot be read are counted in `unreadable`.
OdbcError FetchRecords(OdbcConnection& connection, const std::vector<std::string>& serials,
                       std::vector<PlantRecord>& records, std::size_t& unreadable);

}  // namespace tessaline::records
