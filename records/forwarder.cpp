#include "records/forwarder.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "core/json_document.h"
#include "core/os_error_text.h"
#include "platform/crypto.h"
#include "records/connection_string.h"
#include "records/plant_record.h"
#include "records/system.h"
#include "records/unit_table.h"
#include "station/host_name.h"

namespace tessaline::records {
namespace {

// Records per batch: one statement where the server takes many rows, and the cursor written
// after each.
constexpr std::size_t kBatch = 500;
// The first line of a log as the cursor knows it: at most this much of it.
constexpr std::size_t kHeadLimit = 65536;

// The server the records go to, for the cursor: another server is sent everything again.
std::string TargetOf(const std::string& connection) {
  return crypto::Sha256Hex(MaskedConnection(connection));
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

std::optional<std::string> BytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// The bytes [from, to) of a file; nullopt when they cannot all be read.
std::optional<std::string> BytesAt(const std::filesystem::path& path, std::uint64_t from,
                                   std::uint64_t to) {
  std::ifstream in(path, std::ios::binary);
  if (!in || to < from) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(from));
  std::string bytes(static_cast<std::size_t>(to - from), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::uint64_t>(in.gcount()) != to - from) return std::nullopt;
  return bytes;
}

// The complete lines of a file from `from` on (up to `to`): how many, and the offset after the
// last.
std::uint64_t CountLines(const std::filesystem::path& path, std::uint64_t from, std::uint64_t& end,
                         bool& bad, std::uint64_t to = std::numeric_limits<std::uint64_t>::max()) {
  end = from;
  bad = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  in.seekg(static_cast<std::streamoff>(from));
  char buffer[65536];
  std::uint64_t position = from;
  std::uint64_t lines = 0;
  while (in && position < to) {
    in.read(buffer,
            static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof buffer, to - position)));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        ++lines;
        end = position + i + 1;
      }
    }
    position += got;
  }
  bad = in.bad();
  return lines;
}

// The log's first line (at most kHeadLimit bytes of it), as the cursor knows its log by.
std::optional<std::string> HeadOf(const std::filesystem::path& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(kHeadLimit, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const std::size_t end = head.find('\n');
  if (end != std::string::npos) head.resize(end + 1);
  if (end == std::string::npos && head.size() < kHeadLimit) return std::nullopt;  // not complete
  return head;
}

// The cursor as its file holds it, and whether it fits the log.
//   version 2: {"version":2, "log": the log's path as text (shown, and read by older versions),
//               "ids": the hex of the bytes its derived unit ids are made with, "target",
//               "offset", "lines": complete lines before the offset, "head": SHA-256 of the
//               log's first line and "headLength", "last": SHA-256 of the line ending at the
//               offset and "lastStart"}
//   version 1: {"log", "target", "offset"}, the log known by its path's text alone
struct Cursor {
  bool fits = false;
  bool present = false;      // a cursor file was there (fitting or not)
  std::string idBase;        // the log identity its derived unit ids are made with
  std::uint64_t offset = 0;  // everything before it is in the table
  std::uint64_t lines = 0;   // complete lines before `offset`
  bool linesKnown = false;
};

Cursor ReadCursor(const std::filesystem::path& file, const std::filesystem::path& log,
                  const std::string& identity, const std::string& target) {
  Cursor cursor;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  cursor.present = in.good() || !text.str().empty();
  const nlohmann::json saved = ParseJsonDocument(text.str()).value;
  if (!saved.is_object()) return cursor;
  const auto string = [&](const char* name) {
    const auto it = saved.find(name);
    return it != saved.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto number = [&](const char* name) -> std::optional<std::uint64_t> {
    const auto it = saved.find(name);
    if (it == saved.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
  };
  const std::optional<std::uint64_t> version = number("version");
  // The ids the log's older records were forwarded with stay theirs, whether the cursor fits or
  // not: a moved log sent again is taken once.
  if (version && *version == 2) {
    if (const auto ids = BytesOfHex(string("ids"))) cursor.idBase = *ids;
  } else {
    // A version 1 cursor wrote its path as text: bytes that were no UTF-8 came back changed.
    const std::string named = string("log");
    if (!named.empty() && named.find("\xEF\xBF\xBD") == std::string::npos) cursor.idBase = named;
  }
  const std::optional<std::uint64_t> offset = number("offset");
  if (!offset || string("target") != target) return cursor;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(log, error);
  if (error || *offset > size) return cursor;
  // The offset is a line's start: the log's start, or just after a line's end.
  if (*offset > 0) {
    const auto before = BytesAt(log, *offset - 1, *offset);
    if (!before || *before != "\n") return cursor;
  }
  if (version && *version == 2) {
    const auto headLength = number("headLength"), lastStart = number("lastStart");
    const auto lines = number("lines");
    if (!headLength || !lastStart || !lines || *lastStart > *offset || *headLength > size) {
      return cursor;
    }
    if (*offset > 0) {
      const auto head = BytesAt(log, 0, *headLength);
      const auto last = BytesAt(log, *lastStart, *offset);
      if (!head || crypto::Sha256Hex(*head) != string("head") || !last ||
          crypto::Sha256Hex(*last) != string("last")) {
        return cursor;
      }
      if (*lastStart > 0) {
        const auto end = BytesAt(log, *lastStart - 1, *lastStart);
        if (!end || *end != "\n") return cursor;
      }
    }
    cursor.lines = *lines;
    cursor.linesKnown = true;
  } else if (string("log") != identity) {
    return cursor;
  }
  cursor.offset = *offset;
  cursor.fits = true;
  return cursor;
}

// The set-aside file's complete lines: the records set aside so far.
std::uint64_t SetAsideCount(const std::filesystem::path& file) {
  std::uint64_t end = 0;
  bool bad = false;
  return CountLines(file, 0, end, bad);
}

// Adds a refused record to the set-aside file, written through; a record that is there already
// (set aside before the cursor was written) is not added twice.
OsError SetAside(const std::filesystem::path& file, const nlohmann::json& entry, bool& added) {
  added = false;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (in.bad()) return OsError::Errno(EIO);
  std::string content = text.str();
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    const nlohmann::json old = ParseJsonDocument(line).value;
    if (old.is_object() && old.value("offset", std::uint64_t{0}) == entry["offset"] &&
        old.value("record", "") == entry["record"]) {
      return {};
    }
  }
  if (!content.empty() && content.back() != '\n') content += '\n';  // a line cut off stays apart
  content += entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  const OsError error = ReplaceFileDurably(file, content);
  added = !error.failed();
  return error;
}

}  // namespace

// What only the thread touches.
struct Forwarder::Work {
  std::string logIdentity;  // the log's path, for a cursor's version 1
  std::string idBase;       // what derived unit ids are made with
  std::string target;
  std::uint64_t cursor = 0;         // everything before it is in the table
  std::uint64_t lines = 0;          // complete lines before the cursor
  std::uint64_t scanned = 0;        // complete lines counted up to here
  std::uint64_t waiting = 0;        // complete lines in [cursor, scanned)
  std::optional<std::string> head;  // the log's first line, once known
  std::unique_ptr<OdbcConnection> connection;
  Dialect dialect;
};

std::filesystem::path Forwarder::CursorPath(const std::filesystem::path& log) {
  std::filesystem::path cursor = log;
  cursor += ".forwarded";
  return cursor;
}

std::filesystem::path Forwarder::SetAsidePath(const std::filesystem::path& log) {
  std::filesystem::path file = log;
  file += ".set-aside";
  return file;
}

Forwarder::Forwarder(ForwarderOptions options) : options_(std::move(options)) {
  if (options_.cursor.empty()) options_.cursor = CursorPath(options_.log);
  if (options_.host.empty()) options_.host = station::HostName();
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

Forwarder::~Forwarder() {
  // The stop comes first so that the loop does not go on to another record once the statement in
  // flight is cancelled. It also ends a wait in progress.
  thread_.request_stop();
  {
    // setConnection destroys the old connection under this same mutex, so the pointer stays valid
    // while Cancel runs.
    const std::lock_guard lock(connectionMutex_);
    if (connection_ != nullptr) connection_->Cancel();
  }
  thread_.join();
}

void Forwarder::Notify() {
  {
    const std::lock_guard lock(mutex_);
    notified_ = true;
    ++notifies_;
  }
  wake_.notify_all();
}

ForwarderStatus Forwarder::Status() const {
  const std::lock_guard lock(mutex_);
  return status_;
}

// The predicate runs with mutex_ held, so it must not call Status, Notify or WaitFor on the same
// forwarder: that would deadlock.
bool Forwarder::WaitFor(const std::function<bool(const ForwarderStatus&)>& done,
                        std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return done(status_); });
}

bool Forwarder::Settle(std::chrono::milliseconds limit, std::stop_token stop,
                       ForwarderStatus& status) const {
  std::unique_lock lock(mutex_);
  const std::uint64_t notified = notifies_;
  // A forwarder that is failing is not waited for once it has counted what waits: its next try
  // is a back-off away. (A log that cannot be read is not counted at all.)
  const bool settled = changed_.wait_for(lock, stop, limit, [&] {
    if (status_.state == ForwardState::LogUnreadable) return true;
    return status_.notifiesSeen >= notified &&
           (status_.failing() ||
            (status_.state == ForwardState::Forwarded && status_.waiting == 0));
  });
  status = status_;
  const std::uint64_t scanned = scanned_;
  lock.unlock();
  if (!settled && status.state != ForwardState::LogUnreadable) {
    // The thread has not looked at the log since (it waits inside a statement: a locked table,
    // a slow server): what was appended meanwhile waits too.
    std::uint64_t end = 0;
    bool bad = false;
    status.waiting += CountLines(options_.log, scanned, end, bad);
    if (status.state == ForwardState::Forwarded && status.waiting > 0) {
      status.state = ForwardState::Forwarding;
    }
  }
  return settled;
}

void Forwarder::Run(std::stop_token stop) {
  Work work;
  work.logIdentity = LogIdentity(options_.log);
  work.target = TargetOf(options_.connection);
  const Cursor saved = ReadCursor(options_.cursor, options_.log, work.logIdentity, work.target);
  work.idBase = saved.idBase.empty() ? work.logIdentity : saved.idBase;
  if (saved.fits) {
    work.cursor = saved.offset;
    work.lines = saved.lines;
    if (!saved.linesKnown) {
      // An older cursor: the lines before it are counted once.
      std::uint64_t end = 0;
      bool bad = false;
      work.lines = CountLines(options_.log, 0, end, bad, work.cursor);
    }
  }
  work.scanned = work.cursor;

  ForwarderStatus status;
  status.cursorReset = saved.present && !saved.fits;
  status.setAsideFile = SetAsidePath(options_.log);
  status.setAside = SetAsideCount(status.setAsideFile);
  std::uint64_t looked = 0;  // the Notify calls made before the latest look at the log
  const auto publish = [&](ForwardState state) {
    status.state = state;
    status.waiting = work.waiting;
    status.notifiesSeen = looked;
    bool tell = false;
    {
      const std::lock_guard lock(mutex_);
      tell = status_.state != status.state || status_.forwarded != status.forwarded ||
             status_.waiting != status.waiting || status_.skipped != status.skipped ||
             status_.setAside != status.setAside || status_.reason != status.reason ||
             status_.table != status.table || status_.cursorReset != status.cursorReset;
      status_ = status;
      scanned_ = work.scanned;
    }
    changed_.notify_all();
    if (tell && options_.changed) options_.changed(status);
  };
  const auto setConnection = [&](std::unique_ptr<OdbcConnection> connection) {
    const std::lock_guard lock(connectionMutex_);
    connection_ = connection.get();
    work.connection = std::move(connection);
  };
  // A Notify ends the wait for the next look at the log; during a back-off it ends the wait for
  // a recount of what waits, not the back-off itself.
  const auto sleep = [&](std::chrono::milliseconds duration, bool untilNotified = true) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, duration, [&] { return untilNotified && notified_; });
    notified_ = false;
  };

  Backoff backoff(options_.retryMin, options_.retryMax);
  // The server or the cursor failed: the next try after the back-off. Until then the log is
  // still looked at, so that the status counts every record that waits.
  std::optional<std::chrono::steady_clock::time_point> retryAt;
  const auto failed = [&](ForwardState state) {
    // What was appended while the statement or the login took its time waits too.
    {
      const std::lock_guard lock(mutex_);
      looked = notifies_;
    }
    std::uint64_t end = work.scanned;
    bool bad = false;
    work.waiting += CountLines(options_.log, work.scanned, end, bad);
    work.scanned = end;
    publish(state);
    retryAt = std::chrono::steady_clock::now() + backoff.Failed();
  };
  // A statement failed: what it says of the server.
  const auto refused = [&](const OdbcError& error) {
    setConnection(nullptr);
    status.sqlState = error.sqlState;
    status.reason = error.message;
    switch (RefusalOf(error)) {
      case Refusal::Connection:
        failed(ForwardState::Unreachable);
        break;
      case Refusal::Timeout:
        failed(ForwardState::TooSlow);
        break;
      case Refusal::Content:
      case Refusal::Other:
        failed(ForwardState::Refused);
        break;
    }
  };
  // The log cannot be read: nothing to count either, the back-off is waited for at once.
  const auto logFailed = [&] {
    publish(ForwardState::LogUnreadable);
    sleep(backoff.Failed(), false);
  };

  while (!stop.stop_requested()) {
    // How many complete records wait: count the line ends added since the last look. What was
    // appended before a Notify so far is in the log by now.
    {
      const std::lock_guard lock(mutex_);
      looked = notifies_;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(options_.log, error);
    if (error) {
      if (error == std::errc::no_such_file_or_directory) {
        publish(ForwardState::Forwarded);
        sleep(options_.poll);
        continue;
      }
      status.osError = OsErrorOf(error);
      logFailed();
      continue;
    }
    if (size < work.cursor) {
      // The log is shorter than what was forwarded: another log took its place. Everything in
      // it is sent again; the unit ids keep what is there already from being taken twice.
      work.cursor = work.scanned = work.waiting = work.lines = 0;
      work.head.reset();
      status.cursorReset = true;
    }
    if (size > work.scanned) {
      std::uint64_t end = work.scanned;
      bool bad = false;
      work.waiting += CountLines(options_.log, work.scanned, end, bad);
      work.scanned = end;
      if (bad) {
        status.osError = OsError::Errno(EIO);
        logFailed();
        continue;
      }
    }
    if (work.waiting == 0) {
      status.osError = {};
      status.reason.clear();
      status.sqlState.clear();
      status.table = TableProblem::None;
      backoff.Reset();
      retryAt.reset();
      publish(ForwardState::Forwarded);
      sleep(options_.poll);
      continue;
    }
    if (retryAt) {
      const auto now = std::chrono::steady_clock::now();
      if (now < *retryAt) {
        publish(status.state);  // as failing as before, with what waits now
        sleep(std::chrono::ceil<std::chrono::milliseconds>(*retryAt - now));
        continue;
      }
      retryAt.reset();
    }
    if (status.state == ForwardState::LogUnreadable) status.state = ForwardState::Forwarding;
    status.osError = {};
    // What waits now is counted before a statement that may take its time (a locked table).
    publish(status.state == ForwardState::Starting || status.state == ForwardState::Forwarded
                ? ForwardState::Forwarding
                : status.state);

    if (!work.connection) {
      OdbcError openError;
      std::unique_ptr<OdbcConnection> connection =
          OdbcConnection::Open(options_.connection, options_.limits, openError);
      if (!connection) {
        status.sqlState = openError.sqlState;
        status.reason = openError.message;
        failed(ForwardState::Unreachable);
        continue;
      }
      work.dialect = DialectFor(connection->DbmsName());
      setConnection(std::move(connection));
      TableProblem problem = TableProblem::None;
      if (const OdbcError tableError = EnsureTable(*work.connection, work.dialect, &problem);
          tableError.failed) {
        status.table = problem;
        if (problem == TableProblem::None) {
          refused(tableError);
        } else {
          setConnection(nullptr);
          status.sqlState = tableError.sqlState;
          status.reason = tableError.message;
          failed(ForwardState::TableUnfit);
        }
        continue;
      }
      status.table = TableProblem::None;
      status.tableWithoutMadeBy = !work.dialect.madeByColumns;
    }

    // One batch from the cursor on: the lines, and the records among them.
    struct Line {
      std::uint64_t offset;
      std::string text;
      std::optional<PlantRecord> record;
    };
    std::vector<Line> batch;
    {
      std::ifstream in(options_.log, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(work.cursor));
      std::uint64_t offset = work.cursor;
      std::string line;
      while (batch.size() < kBatch && offset < work.scanned && std::getline(in, line)) {
        std::optional<PlantRecord> record =
            RecordFromLine(line, options_.host, work.idBase, offset);
        const std::uint64_t next = offset + line.size() + 1;
        batch.push_back({offset, std::move(line), std::move(record)});
        offset = next;
      }
    }
    std::vector<const PlantRecord*> records;
    for (const Line& l : batch) {
      if (l.record) records.push_back(&*l.record);
    }

    std::size_t handled = 0;  // the batch's lines done: in the table, set aside or passed over
    std::optional<OdbcError> stopped;
    bool setAsideFailed = false;
    bool together = false;
    if (work.dialect.batchInsert && records.size() > 1) {
      std::uint64_t inserted = 0;
      const OdbcError batchError = InsertBatch(*work.connection, work.dialect, records, inserted);
      if (!batchError.failed) {
        together = true;
        handled = batch.size();
        status.forwarded += records.size();
        status.duplicates += records.size() - std::min<std::uint64_t>(inserted, records.size());
        status.skipped += batch.size() - records.size();
      } else if (RefusalOf(batchError) == Refusal::Connection ||
                 RefusalOf(batchError) == Refusal::Timeout) {
        stopped = batchError;
      }
      // Else one of the records is refused: one by one, to find it.
    }
    if (!together && !stopped) {
      for (const Line& l : batch) {
        if (stop.stop_requested()) break;
        if (!l.record) {
          ++status.skipped;
          ++handled;
          continue;
        }
        OdbcError insertError;
        const InsertOutcome outcome =
            Insert(*work.connection, work.dialect, *l.record, insertError);
        if (outcome == InsertOutcome::Failed) {
          if (RefusalOf(insertError) != Refusal::Content) {
            stopped = insertError;
            break;
          }
          nlohmann::json entry;
          entry["line"] = work.lines + handled + 1;
          entry["offset"] = l.offset;
          entry["sqlState"] = insertError.sqlState;
          entry["reason"] = insertError.message;
          entry["record"] = l.text;
          bool added = false;
          if (const OsError written = SetAside(status.setAsideFile, entry, added);
              written.failed()) {
            status.osError = written;
            setAsideFailed = true;
            break;
          }
          if (added) ++status.setAside;
          ++handled;
          continue;
        }
        ++status.forwarded;
        if (outcome == InsertOutcome::AlreadyThere) ++status.duplicates;
        ++handled;
      }
    }
    if (handled > 0) {
      const Line& last = batch[handled - 1];
      const std::uint64_t offset = last.offset + last.text.size() + 1;
      if (!work.head) work.head = HeadOf(options_.log);
      nlohmann::json cursor;
      cursor["version"] = 2;
      cursor["log"] = work.logIdentity;
      cursor["ids"] = HexOf(work.idBase);
      cursor["target"] = work.target;
      cursor["offset"] = offset;
      cursor["lines"] = work.lines + handled;
      cursor["head"] = crypto::Sha256Hex(work.head.value_or(""));
      cursor["headLength"] = work.head ? work.head->size() : 0;
      cursor["last"] = crypto::Sha256Hex(last.text + '\n');
      cursor["lastStart"] = last.offset;
      const OsError writeError = ReplaceFileDurably(
          options_.cursor,
          cursor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n');
      work.cursor = offset;
      work.lines += handled;
      work.waiting -= handled;
      if (writeError.failed()) {
        // The rows are in the table. Should the program end before a later batch writes the
        // cursor, they are sent again at the next start and taken once.
        status.osError = writeError;
        failed(ForwardState::CursorUnwritable);
        continue;
      }
    }
    if (setAsideFailed) {
      failed(ForwardState::SetAsideUnwritable);
      continue;
    }
    if (stopped) {
      refused(*stopped);
      continue;
    }
    backoff.Reset();
    status.reason.clear();
    status.sqlState.clear();
    publish(work.waiting == 0 ? ForwardState::Forwarded : ForwardState::Forwarding);
  }
  setConnection(nullptr);
}

}  // namespace tessaline::records
