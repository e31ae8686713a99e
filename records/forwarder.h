#pragma once
// The forwarder: takes the unit records from the station's local log (the journal, written
// through before a unit is shown as done) to the plant's table, each exactly once, in a thread
// of its own that never holds up the station.
//
// - The log is read from where the last forwarding ended: the cursor, a small file beside the
//   log (`units.jsonl.forwarded`), replaced and written through to the disk after every batch.
//   Records after the cursor are waiting; they are forwarded when the server is reachable, also
//   after a restart of the station. The cursor knows its log by its content (the first line and
//   the last line forwarded, as bytes), so that it still fits a log moved to another folder; a
//   cursor that does not fit its log (another log, an offset inside a line) is said
//   (`cursorReset`) and the whole log is sent again, never skipped.
// - Each record is inserted with its unit id as the key, a batch of them in one statement where
//   the server allows it. A duplicate (the row is there, from an attempt whose answer was lost or
//   from before the cursor was written) counts as done: a record reaches the table once, however
//   often it is sent. The table is looked at first and only made when missing; one without a
//   unique key on the unit id takes nothing (`TableUnfit`).
// - A record the server refuses for what it holds (a data exception, a rule of the table other
//   than the duplicate unit id, a limit of the server) is set aside: written through to a file
//   beside the log (`units.jsonl.set-aside`, one JSON line each: `line`, `offset`, `sqlState`,
//   `reason`, `record`), counted, and the next record goes on.
// - A server that cannot be reached, refuses or does not answer in time is tried again after a
//   back-off that doubles from `retryMin` to `retryMax` (Backoff); meanwhile the station goes on
//   and records wait in the log.
// - A line that is no unit record (cut off by a power cut) is passed over and counted.
// - The thread is stopped and joined when the forwarder is destroyed: its waits end at once, and
//   a statement in flight is cancelled (at worst it ends at the query limit).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/os_error.h"
#include "records/odbc.h"
#include "records/unit_table.h"

namespace tessaline::records {

struct ForwarderStatus;

struct ForwarderOptions {
  std::filesystem::path log;
  std::string connection;        // ODBC connection string or data source name
  std::filesystem::path cursor;  // empty: the log's path + ".forwarded"
  std::string host;              // empty: this PC's host name
  // The back-off's bounds: short, so that records arrive soon after the server returns, however
  // long it was away (one login per station every 2 s at most).
  std::chrono::milliseconds retryMin{500};
  std::chrono::milliseconds retryMax{2000};
  // How often the log is looked at without a Notify (another process may append to it).
  std::chrono::milliseconds poll{1000};
  OdbcConnection::Limits limits{};
  // Told of each change of the status (its state, counts or reason), from the forwarder's thread;
  // must return soon and must not call back into the forwarder. Optional.
  std::function<void(const ForwarderStatus&)> changed;
};

// The waits between tries: `min` at first, doubling up to `max`; back to `min` once a try works.
class Backoff {
 public:
  Backoff(std::chrono::milliseconds min, std::chrono::milliseconds max)
      : min_(min), max_(std::max(min, max)), next_(min) {}
  // A try failed: the wait before the next one.
  std::chrono::milliseconds Failed() {
    const std::chrono::milliseconds wait = next_;
    next_ = std::min(next_ * 2, max_);
    return wait;
  }
  void Reset() { next_ = min_; }

 private:
  std::chrono::milliseconds min_, max_, next_;
};

enum class ForwardState : std::uint8_t {
  Starting,            // the cursor not yet read
  Forwarded,           // every record in the log is in the table
  Forwarding,          // records are on their way
  Unreachable,         // the server cannot be reached or logged in to (`reason`); records wait
  Refused,             // the server took the connection but refuses the records (`reason`: a
                       // right missing, ...); records wait
  LogUnreadable,       // the log cannot be read (`osError`)
  CursorUnwritable,    // the cursor cannot be written (`osError`): forwarding stops until it can
  TableUnfit,          // the table cannot take records (`table`, `reason`); records wait
  TooSlow,             // a statement did not end within its limit (a locked table, a busy
                       // server: `reason`); records wait
  SetAsideUnwritable,  // a refused record cannot be set aside (`osError`): forwarding stops
                       // until it can
};

struct ForwarderStatus {
  ForwardState state = ForwardState::Starting;
  std::uint64_t forwarded = 0;   // records that reached the table in this run
  std::uint64_t duplicates = 0;  // of those, how many were there already
  std::uint64_t waiting = 0;     // complete records in the log after the cursor
  std::uint64_t skipped = 0;     // lines passed over: not unit records
  std::uint64_t setAside = 0;    // records the server refused, in `setAsideFile` (all runs')
  std::filesystem::path setAsideFile;
  std::string sqlState;  // Unreachable, Refused, TableUnfit, TooSlow: the server's or
                         // driver's
  std::string reason;    // the same: its message (never a password)
  TableProblem table = TableProblem::None;  // TableUnfit
  // The table lacks the columns of who made each unit (made before them, not upgraded by the
  // administrator's setup): records go in without them, each keeping them in its `record`.
  bool tableWithoutMadeBy = false;
  OsError osError{};               // LogUnreadable, CursorUnwritable, SetAsideUnwritable
  bool cursorReset = false;        // the cursor did not fit the log (another log or server, an
                                   // offset inside a line or past the end): all of the log is
                                   // sent again (and taken once)
  std::uint64_t notifiesSeen = 0;  // the Notify calls whose records the counts above include

  // Trying and failing: records wait for the server (or the log, or the cursor).
  bool failing() const {
    return state == ForwardState::Unreachable || state == ForwardState::Refused ||
           state == ForwardState::LogUnreadable || state == ForwardState::CursorUnwritable ||
           state == ForwardState::TableUnfit || state == ForwardState::TooSlow ||
           state == ForwardState::SetAsideUnwritable;
  }
};

class Forwarder {
 public:
  explicit Forwarder(ForwarderOptions options);
  ~Forwarder();
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  // A record was appended: look at the log now. Never blocks.
  void Notify();

  ForwarderStatus Status() const;

  // Waits until `done` holds for the status, at most `limit`; false when the limit came first.
  bool WaitFor(const std::function<bool(const ForwarderStatus&)>& done,
               std::chrono::milliseconds limit) const;

  // The end of a run: waits until every record notified before this call is in the table, or
  // counted as waiting while the forwarder fails to take them (the server unreachable, a record
  // refused: they wait for the next start), at most `limit`, and at once on `stop`. Returns the
  // status then, and whether they settled so (false: the limit or the stop came first; the
  // status then counts as waiting also what was appended since the thread last looked at the
  // log, as while it waits inside a statement).
  bool Settle(std::chrono::milliseconds limit, std::stop_token stop, ForwarderStatus& status) const;

  // The cursor file's path for a log.
  static std::filesystem::path CursorPath(const std::filesystem::path& log);
  // Where the records the server refused are set aside.
  static std::filesystem::path SetAsidePath(const std::filesystem::path& log);

 private:
  void Run(std::stop_token stop);

  struct Work;
  ForwarderOptions options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;  // the status changed (WaitFor)
  std::condition_variable_any wake_;             // Notify, or the stop
  bool notified_ = false;
  std::uint64_t notifies_ = 0;  // Notify calls so far
  ForwarderStatus status_;
  std::uint64_t scanned_ = 0;  // the log's offset up to which status_.waiting counts
  std::mutex connectionMutex_;
  OdbcConnection* connection_ = nullptr;  // the thread's connection, for Cancel on stop
  std::jthread thread_;                   // last: started when everything above is ready
};

}  // namespace tessaline::records
