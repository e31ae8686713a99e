#pragma once
// ODBC, the one database interface on every platform (unixODBC on Linux, the system's odbc32 on
// Windows), in the few RAII pieces the plant records need: a connection, a statement run with
// parameters, and the server's diagnostics as values. Every call goes through the UTF-16 (W)
// functions, so that text reaches the server as it is whatever the system's code page. No ODBC
// type leaks out of odbc.cpp.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaline::records {

// The first diagnostic record of a failed call: its SQLSTATE ("08001", "23505"...) and the
// driver's or the server's message. Never holds a password (ODBC drivers do not echo them).
struct OdbcError {
  std::string sqlState;
  std::string message;
  bool failed = false;

  // The insert failed on a unique key or another integrity rule (SQLSTATE class 23; 23505 is
  // PostgreSQL's unique violation, 23000 SQL Server's integrity violation).
  bool integrity() const { return failed && sqlState.rfind("23", 0) == 0; }
};

// A parameter of a statement: SQL NULL, text (UTF-8 here, UTF-16 on the wire), an integer or a
// double.
using OdbcValue = std::variant<std::monostate, std::string, std::int64_t, double>;

// A row of a result set as text, column by column; NULL is nullopt.
using OdbcRow = std::vector<std::optional<std::string>>;
// A result set, row by row.
using OdbcRows = std::vector<OdbcRow>;

class OdbcConnection {
 public:
  struct Limits {
    std::chrono::seconds login{5};   // connecting and logging in
    std::chrono::seconds query{10};  // each statement
  };

  // Connects through the driver manager with a connection string or "DSN=name". On failure,
  // nullptr and `error` set.
  static std::unique_ptr<OdbcConnection> Open(const std::string& connection, const Limits& limits,
                                              OdbcError& error);
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // The server's product name as the driver reports it ("PostgreSQL", "Microsoft SQL Server").
  std::string DbmsName() const;

  // Runs `sql` with `?` parameters bound to `parameters` in order; rows of a result set, if any,
  // are returned as text; `affected`, when given, is told how many rows the statement inserted,
  // changed or deleted (-1 when the driver cannot tell).
  OdbcError Run(std::string_view sql, const std::vector<OdbcValue>& parameters,
                OdbcRows* rows = nullptr, std::int64_t* affected = nullptr);

  // The unique indexes (a primary key or unique constraint among them) of `table`, as it is found
  // without a schema's name: each as the names of its columns in order (SQLStatistics).
  OdbcError UniqueIndexes(std::string_view table, std::vector<std::vector<std::string>>& indexes);

  // What a column of a result holds, as the driver describes it.
  enum class ColumnKind : std::uint8_t {
    Number,
    Other
  };  // Number: integers, decimals, reals, bits
  // Runs `sql` (a query) and tells what each column of its result holds, without fetching a row.
  OdbcError ResultColumns(std::string_view sql, std::vector<ColumnKind>& columns);

  // A transaction: Begin turns autocommit off, End commits (or rolls back) and turns it on again.
  OdbcError Begin();
  OdbcError End(bool commit);

  // Runs `sql` as Run does and hands each row of its result to `row` as it is fetched, so that
  // a result of any size takes the room of one row here (a driver may still keep the whole
  // result: psqlODBC does unless the statement is a cursor's FETCH). `row` returning false ends
  // the fetching there. `affected` as for Run.
  OdbcError Stream(std::string_view sql, const std::vector<OdbcValue>& parameters,
                   const std::function<bool(OdbcRow&)>& row, std::int64_t* affected = nullptr);

  // From another thread: ends the statement in flight at once (SQLCancel), if there is one.
  void Cancel();

 private:
  struct Handles;
  explicit OdbcConnection(std::unique_ptr<Handles> handles, const Limits& limits);
  std::unique_ptr<Handles> handles_;
  Limits limits_;
};

}  // namespace tessaline::records
