#include "records/odbc.h"

#include <odbc_system.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "core/utf16.h"

namespace tessaline::records {
namespace {

using WideText = std::basic_string<SQLWCHAR>;

// SQLWCHAR need not be the same type as char16_t, so the units are copied one by one instead of
// casting the pointer.
WideText Wide(std::string_view utf8) {
  const std::u16string text = Utf16FromUtf8(utf8);
  return WideText(text.begin(), text.end());
}

// The length counts UTF-16 units, not bytes. Callers holding a byte count divide it first.
std::string Narrow(const SQLWCHAR* text, std::size_t length) {
  std::u16string wide(length, u'\0');
  for (std::size_t i = 0; i < length; ++i) wide[i] = static_cast<char16_t>(text[i]);
  return Utf8FromUtf16(wide);
}

// SQL_SUCCESS_WITH_INFO is a success with a remark, such as a value cut to the buffer. Taken as a
// failure, it would break the piecewise reading in Run.
bool Succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// Must be the next ODBC call on the handle after the failure, because a further call replaces the
// diagnostics. In Run the returned error is built before the statement's destructor frees the
// handle.
OdbcError Diagnose(SQLSMALLINT type, SQLHANDLE handle, std::string_view what) {
  OdbcError error;
  error.failed = true;
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLWCHAR message[1024] = {};
  SQLSMALLINT length = 0;
  const SQLRETURN r = handle == SQL_NULL_HANDLE
                          ? SQL_ERROR
                          : SQLGetDiagRecW(type, handle, 1, state, &native, message,
                                           static_cast<SQLSMALLINT>(std::size(message)), &length);
  if (Succeeded(r)) {
    error.sqlState = Narrow(state, 5);
    // The driver reports the full length of the message even when it was cut to fit: for 1500
    // units, the 1023 that are in the buffer are taken.
    const std::size_t n = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), std::size(message) - 1);
    error.message = Narrow(message, n);
    // One line: the driver's line ends and indents become single spaces.
    std::string line;
    for (const char c : error.message) {
      const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
      if (!space) {
        line += c;
      } else if (!line.empty() && line.back() != ' ') {
        line += ' ';
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    error.message = std::move(line);
  } else {
    error.message = std::string(what) + " failed, and the driver gave no reason";
  }
  return error;
}

}  // namespace

struct OdbcConnection::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  std::mutex activeMutex;
  SQLHSTMT active = SQL_NULL_HSTMT;  // the statement in flight, for Cancel

  // ODBC wants this order: disconnect, free the connection, then free its environment. The checks
  // let Open return at any stage and leave the clearing up to this.
  ~Handles() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

// One statement of a connection, with the query's time limit; freed when this goes, and no longer
// the one Cancel ends (Stream makes it that one while it runs).
class Statement {
 public:
  Statement(SQLHDBC dbc, std::mutex& activeMutex, SQLHSTMT& active, std::chrono::seconds limit)
      : activeMutex_(activeMutex), active_(active) {
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_))) {
      stmt_ = SQL_NULL_HSTMT;
      return;
    }
    SQLSetStmtAttrW(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(limit.count())), 0);
  }
  ~Statement() {
    if (stmt_ == SQL_NULL_HSTMT) return;
    {
      const std::lock_guard lock(activeMutex_);
      if (active_ == stmt_) active_ = SQL_NULL_HSTMT;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return stmt_; }

 private:
  std::mutex& activeMutex_;
  SQLHSTMT& active_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

OdbcConnection::OdbcConnection(std::unique_ptr<Handles> handles, const Limits& limits)
    : handles_(std::move(handles)), limits_(limits) {}

OdbcConnection::~OdbcConnection() = default;

std::unique_ptr<OdbcConnection> OdbcConnection::Open(const std::string& connection,
                                                     const Limits& limits, OdbcError& error) {
  // psqlODBC sets the process's locale while it connects (setlocale), which two threads must not
  // do at once: the connections of one process are made one at a time (each within its login
  // limit; a process has one forwarder but for the tests).
  static std::mutex connecting;
  const std::lock_guard serial(connecting);
  auto h = std::make_unique<Handles>();
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env))) {
    error = OdbcError{"", "the ODBC driver manager could not be started", true};
    return nullptr;
  }
  SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)), 0);
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc))) {
    error = Diagnose(SQL_HANDLE_ENV, h->env, "allocating a connection");
    return nullptr;
  }
  const auto seconds = static_cast<std::uintptr_t>(limits.login.count());
  SQLSetConnectAttrW(h->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
  SQLSetConnectAttrW(h->dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
  // A bare name is a data source's name.
  WideText text =
      Wide(connection.find('=') == std::string::npos ? "DSN=" + connection : connection);
  SQLWCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  const SQLRETURN r = SQLDriverConnectW(
      h->dbc, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()), completed,
      static_cast<SQLSMALLINT>(std::size(completed)), &completedLength, SQL_DRIVER_NOPROMPT);
  // The connection string may hold a password: not kept a moment longer than needed.
  std::fill(text.begin(), text.end(), SQLWCHAR{0});
  std::fill(std::begin(completed), std::end(completed), SQLWCHAR{0});
  if (!Succeeded(r)) {
    error = Diagnose(SQL_HANDLE_DBC, h->dbc, "connecting");
    return nullptr;
  }
  h->connected = true;
  SQLSetConnectAttrW(h->dbc, SQL_ATTR_AUTOCOMMIT,
                     reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_AUTOCOMMIT_ON)),
                     0);
  error = OdbcError{};
  return std::unique_ptr<OdbcConnection>(new OdbcConnection(std::move(h), limits));
}

std::string OdbcConnection::DbmsName() const {
  SQLWCHAR name[256] = {};
  SQLSMALLINT length = 0;
  // This call takes and returns its lengths in bytes. With 2-byte units "PostgreSQL" comes back as
  // 20, which gives 10 units. A failure gives an empty name.
  if (!Succeeded(SQLGetInfoW(handles_->dbc, SQL_DBMS_NAME, name, sizeof name, &length))) return "";
  return Narrow(name,
                std::min<std::size_t>(
                    static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR),
                    std::size(name) - 1));
}

OdbcError OdbcConnection::Run(std::string_view sql, const std::vector<OdbcValue>& parameters,
                              OdbcRows* rows, std::int64_t* affected) {
  if (rows == nullptr) return Stream(sql, parameters, nullptr, affected);
  return Stream(
      sql, parameters,
      [rows](OdbcRow& row) {
        rows->push_back(std::move(row));
        return true;
      },
      affected);
}

OdbcError OdbcConnection::Stream(std::string_view sql, const std::vector<OdbcValue>& parameters,
                                 const std::function<bool(OdbcRow&)>& each,
                                 std::int64_t* affected) {
  const Statement owner(handles_->dbc, handles_->activeMutex, handles_->active, limits_.query);
  const SQLHSTMT stmt = owner.get();
  if (stmt == SQL_NULL_HSTMT) {
    return Diagnose(SQL_HANDLE_DBC, handles_->dbc, "allocating a statement");
  }

  // The bound buffers live until the statement has run.
  std::vector<WideText> texts(parameters.size());
  std::vector<SQLLEN> indicators(parameters.size());
  std::vector<std::int64_t> integers(parameters.size());
  std::vector<double> doubles(parameters.size());
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN r = SQL_SUCCESS;
    if (const auto* text = std::get_if<std::string>(&parameters[i])) {
      texts[i] = Wide(*text);
      indicators[i] = static_cast<SQLLEN>(texts[i].size() * sizeof(SQLWCHAR));
      const SQLULEN size = std::max<SQLULEN>(texts[i].size(), 1);
      r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                           size > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR, size, 0, texts[i].data(),
                           indicators[i], &indicators[i]);
    } else if (const auto* integer = std::get_if<std::int64_t>(&parameters[i])) {
      integers[i] = *integer;
      r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                           &integers[i], 0, nullptr);
    } else if (const auto* real = std::get_if<double>(&parameters[i])) {
      doubles[i] = *real;
      r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                           &doubles[i], 0, nullptr);
    } else {
      indicators[i] = SQL_NULL_DATA;
      r = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr,
                           0, &indicators[i]);
    }
    if (!Succeeded(r)) return Diagnose(SQL_HANDLE_STMT, stmt, "binding a parameter");
  }

  {
    const std::lock_guard lock(handles_->activeMutex);
    handles_->active = stmt;
  }
  WideText query = Wide(sql);
  const SQLRETURN r = SQLExecDirectW(stmt, query.data(), static_cast<SQLINTEGER>(query.size()));
  if (!Succeeded(r) && r != SQL_NO_DATA) return Diagnose(SQL_HANDLE_STMT, stmt, "the statement");
  if (affected != nullptr) {
    SQLLEN count = -1;
    *affected = r == SQL_NO_DATA ? 0 : Succeeded(SQLRowCount(stmt, &count)) ? count : -1;
  }
  // SQL_NO_DATA: a statement that touched no row (an UPDATE ... RETURNING among them) has no
  // result to read.
  if (!each || r == SQL_NO_DATA) return {};

  SQLSMALLINT columns = 0;
  if (!Succeeded(SQLNumResultCols(stmt, &columns))) {
    return Diagnose(SQL_HANDLE_STMT, stmt, "reading the result");
  }
  while (columns > 0) {
    const SQLRETURN f = SQLFetch(stmt);
    if (f == SQL_NO_DATA) break;
    if (!Succeeded(f)) return Diagnose(SQL_HANDLE_STMT, stmt, "fetching a row");
    OdbcRow row;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      std::basic_string<SQLWCHAR> value;
      bool null = false;
      for (;;) {
        SQLWCHAR buffer[1024];
        SQLLEN length = 0;
        const SQLRETURN g = SQLGetData(stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &length);
        if (g == SQL_NO_DATA) break;
        if (!Succeeded(g)) return Diagnose(SQL_HANDLE_STMT, stmt, "reading a column");
        if (length == SQL_NULL_DATA) {
          null = true;
          break;
        }
        const std::size_t room = std::size(buffer) - 1;
        const std::size_t got =
            length == SQL_NO_TOTAL || static_cast<std::size_t>(length) >= sizeof buffer
                ? room
                : static_cast<std::size_t>(length) / sizeof(SQLWCHAR);
        value.append(buffer, std::min(got, room));
        if (g == SQL_SUCCESS) break;
      }
      row.push_back(null ? std::nullopt
                         : std::optional<std::string>(Narrow(value.data(), value.size())));
    }
    if (!each(row)) break;
  }
  return {};
}

OdbcError OdbcConnection::UniqueIndexes(std::string_view table,
                                        std::vector<std::vector<std::string>>& indexes) {
  indexes.clear();
  const Statement owner(handles_->dbc, handles_->activeMutex, handles_->active, limits_.query);
  const SQLHSTMT stmt = owner.get();
  if (stmt == SQL_NULL_HSTMT) {
    return Diagnose(SQL_HANDLE_DBC, handles_->dbc, "allocating a statement");
  }
  WideText name = Wide(table);
  if (!Succeeded(SQLStatisticsW(stmt, nullptr, 0, nullptr, 0, name.data(),
                                static_cast<SQLSMALLINT>(name.size()), SQL_INDEX_UNIQUE,
                                SQL_QUICK))) {
    return Diagnose(SQL_HANDLE_STMT, stmt, "asking for the table's indexes");
  }
  // The result: column 4 NON_UNIQUE, 6 INDEX_NAME, 7 TYPE, 8 ORDINAL_POSITION, 9 COLUMN_NAME;
  // a row of TYPE SQL_TABLE_STAT is no index. Rows come ordered by index and position.
  const auto text = [&](SQLUSMALLINT column, std::string& out) {
    SQLWCHAR buffer[256];
    SQLLEN length = 0;
    if (!Succeeded(SQLGetData(stmt, column, SQL_C_WCHAR, buffer, sizeof buffer, &length)) ||
        length == SQL_NULL_DATA) {
      return false;
    }
    const std::size_t n = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<SQLLEN>(length, 0)) / sizeof(SQLWCHAR),
        std::size(buffer) - 1);
    out = Narrow(buffer, n);
    return true;
  };
  std::string last;
  for (;;) {
    const SQLRETURN f = SQLFetch(stmt);
    if (f == SQL_NO_DATA) break;
    if (!Succeeded(f)) return Diagnose(SQL_HANDLE_STMT, stmt, "reading the table's indexes");
    // Read in the columns' order: a driver need not allow any other.
    SQLSMALLINT nonUnique = 1;
    SQLSMALLINT type = SQL_TABLE_STAT;
    SQLLEN length = 0;
    std::string index;
    std::string column;
    if (!Succeeded(SQLGetData(stmt, 4, SQL_C_SSHORT, &nonUnique, 0, &length)) ||
        length == SQL_NULL_DATA || !text(6, index) ||
        !Succeeded(SQLGetData(stmt, 7, SQL_C_SSHORT, &type, 0, &length)) || !text(9, column) ||
        nonUnique != 0 || type == SQL_TABLE_STAT) {
      continue;
    }
    if (indexes.empty() || index != last) indexes.emplace_back();
    indexes.back().push_back(column);
    last = index;
  }
  return {};
}

OdbcError OdbcConnection::ResultColumns(std::string_view sql, std::vector<ColumnKind>& columns) {
  columns.clear();
  const Statement owner(handles_->dbc, handles_->activeMutex, handles_->active, limits_.query);
  const SQLHSTMT stmt = owner.get();
  if (stmt == SQL_NULL_HSTMT) {
    return Diagnose(SQL_HANDLE_DBC, handles_->dbc, "allocating a statement");
  }
  WideText query = Wide(sql);
  if (!Succeeded(SQLExecDirectW(stmt, query.data(), static_cast<SQLINTEGER>(query.size())))) {
    return Diagnose(SQL_HANDLE_STMT, stmt, "the statement");
  }
  SQLSMALLINT count = 0;
  if (!Succeeded(SQLNumResultCols(stmt, &count))) {
    return Diagnose(SQL_HANDLE_STMT, stmt, "reading the result");
  }
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(std::max<SQLSMALLINT>(count, 0)); ++c) {
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    if (!Succeeded(SQLDescribeColW(stmt, c, name, static_cast<SQLSMALLINT>(std::size(name)),
                                   &nameLength, &type, &size, &digits, &nullable))) {
      return Diagnose(SQL_HANDLE_STMT, stmt, "describing a column");
    }
    const bool number = type == SQL_NUMERIC || type == SQL_DECIMAL || type == SQL_INTEGER ||
                        type == SQL_SMALLINT || type == SQL_FLOAT || type == SQL_REAL ||
                        type == SQL_DOUBLE || type == SQL_BIGINT || type == SQL_TINYINT ||
                        type == SQL_BIT;
    columns.push_back(number ? ColumnKind::Number : ColumnKind::Other);
  }
  return {};
}

OdbcError OdbcConnection::Begin() {
  if (!Succeeded(SQLSetConnectAttrW(
          handles_->dbc, SQL_ATTR_AUTOCOMMIT,
          reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_AUTOCOMMIT_OFF)), 0))) {
    return Diagnose(SQL_HANDLE_DBC, handles_->dbc, "starting a transaction");
  }
  return {};
}

OdbcError OdbcConnection::End(bool commit) {
  OdbcError error;
  if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, handles_->dbc, commit ? SQL_COMMIT : SQL_ROLLBACK))) {
    error = Diagnose(SQL_HANDLE_DBC, handles_->dbc, commit ? "committing" : "rolling back");
  }
  if (!Succeeded(SQLSetConnectAttrW(
          handles_->dbc, SQL_ATTR_AUTOCOMMIT,
          reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_AUTOCOMMIT_ON)), 0)) &&
      !error.failed) {
    error = Diagnose(SQL_HANDLE_DBC, handles_->dbc, "ending a transaction");
  }
  return error;
}

// ODBC allows SQLCancel from another thread. The interrupted call in Run then normally returns an
// error, which reaches its caller like any other. With no statement active this does nothing.
void OdbcConnection::Cancel() {
  const std::lock_guard lock(handles_->activeMutex);
  if (handles_->active != SQL_NULL_HSTMT) SQLCancel(handles_->active);
}

}  // namespace tessaline::records
