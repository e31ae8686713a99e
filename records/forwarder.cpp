#include "records/forwarder.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "core/json_document.h"
#include "core/os_error_text.h"
#include "core/sha256.h"
#include "records/connection_string.h"
#include "records/plant_record.h"
#include "records/system.h"
#include "records/unit_table.h"
#include "station/host_name.h"

namespace tessaline::records {
namespace {

// Records per batch: the cursor is written after each one.
constexpr std::size_t kBatch = 200;

// The server the records go to, for the cursor: another server is sent everything again.
std::string TargetOf(const std::string& connection) {
  return Sha256Hex(MaskedConnection(connection));
}

}  // namespace

// What only the thread touches.
struct Forwarder::Work {
  std::string logIdentity;
  std::string target;
  std::uint64_t cursor = 0;   // everything before it is in the table
  std::uint64_t scanned = 0;  // complete lines counted up to here
  std::uint64_t waiting = 0;  // complete lines in [cursor, scanned)
  std::unique_ptr<OdbcConnection> connection;
  Dialect dialect;
};

std::filesystem::path Forwarder::CursorPath(const std::filesystem::path& log) {
  std::filesystem::path cursor = log;
  cursor += ".forwarded";
  return cursor;
}

Forwarder::Forwarder(ForwarderOptions options) : options_(std::move(options)) {
  if (options_.cursor.empty()) options_.cursor = CursorPath(options_.log);
  if (options_.host.empty()) options_.host = station::HostName();
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

Forwarder::~Forwarder() {
  thread_.request_stop();
  {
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
  return settled;
}

void Forwarder::Run(std::stop_token stop) {
  Work work;
  work.logIdentity = LogIdentity(options_.log);
  work.target = TargetOf(options_.connection);
  bool cursorReset = false;
  {
    std::ifstream in(options_.cursor, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    const nlohmann::json saved = ParseJsonDocument(text.str()).value;
    if (saved.is_object() && saved.value("log", "") == work.logIdentity &&
        saved.value("target", "") == work.target && saved.contains("offset") &&
        saved["offset"].is_number_unsigned()) {
      work.cursor = saved["offset"].get<std::uint64_t>();
    } else {
      cursorReset = in.good() || !text.str().empty();
    }
  }
  work.scanned = work.cursor;

  ForwarderStatus status;
  status.cursorReset = cursorReset;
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
             status_.reason != status.reason;
      status_ = status;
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

  std::chrono::milliseconds backoff = options_.retryMin;
  // The server or the cursor failed: the next try after the back-off. Until then the log is
  // still looked at, so that the status counts every record that waits.
  std::optional<std::chrono::steady_clock::time_point> retryAt;
  const auto failed = [&](ForwardState state) {
    publish(state);
    retryAt = std::chrono::steady_clock::now() + backoff;
    backoff = std::min(backoff * 2, options_.retryMax);
  };
  // The log cannot be read: nothing to count either, the back-off is waited for at once.
  const auto logFailed = [&] {
    publish(ForwardState::LogUnreadable);
    sleep(backoff, false);
    backoff = std::min(backoff * 2, options_.retryMax);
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
      work.cursor = work.scanned = work.waiting = 0;
      status.cursorReset = true;
    }
    if (size > work.scanned) {
      std::ifstream in(options_.log, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(work.scanned));
      char buffer[65536];
      std::uint64_t position = work.scanned;
      while (in && position < size) {
        in.read(buffer, static_cast<std::streamsize>(
                            std::min<std::uint64_t>(sizeof buffer, size - position)));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
          if (buffer[i] == '\n') {
            ++work.waiting;
            work.scanned = position + i + 1;
          }
        }
        position += got;
      }
      if (in.bad()) {
        status.osError = OsError::Errno(EIO);
        logFailed();
        continue;
      }
    }
    if (work.waiting == 0) {
      status.osError = {};
      status.reason.clear();
      status.sqlState.clear();
      backoff = options_.retryMin;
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

    if (!work.connection) {
      publish(status.state == ForwardState::Starting ? ForwardState::Forwarding : status.state);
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
      if (const OdbcError tableError = EnsureTable(*work.connection, work.dialect);
          tableError.failed) {
        setConnection(nullptr);
        status.sqlState = tableError.sqlState;
        status.reason =
            "cannot make the table " + std::string(kUnitTable) + ": " + tableError.message;
        failed(ForwardState::Refused);
        continue;
      }
    }

    // One batch from the cursor on.
    std::ifstream in(options_.log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(work.cursor));
    std::uint64_t offset = work.cursor;
    std::size_t handled = 0;
    std::optional<OdbcError> refused;
    std::string line;
    while (handled < kBatch && offset < work.scanned && !stop.stop_requested() &&
           std::getline(in, line)) {
      const std::optional<PlantRecord> record =
          RecordFromLine(line, options_.host, work.logIdentity, offset);
      if (record) {
        OdbcError insertError;
        const InsertOutcome outcome = Insert(*work.connection, work.dialect, *record, insertError);
        if (outcome == InsertOutcome::Failed) {
          refused = insertError;
          break;
        }
        ++status.forwarded;
        if (outcome == InsertOutcome::AlreadyThere) ++status.duplicates;
      } else {
        ++status.skipped;
      }
      offset += line.size() + 1;
      ++handled;
    }
    if (handled > 0) {
      nlohmann::json saved;
      saved["log"] = work.logIdentity;
      saved["target"] = work.target;
      saved["offset"] = offset;
      const OsError writeError = ReplaceFileDurably(
          options_.cursor,
          saved.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n');
      work.cursor = offset;
      work.waiting -= handled;
      if (writeError.failed()) {
        // The rows are in the table. Should the program end before a later batch writes the
        // cursor, they are sent again at the next start and taken once.
        status.osError = writeError;
        failed(ForwardState::CursorUnwritable);
        continue;
      }
    }
    if (refused) {
      setConnection(nullptr);
      status.sqlState = refused->sqlState;
      status.reason = refused->message;
      // Class 08: the connection went (the network failed); 57: the server ended it (stopped).
      const bool gone =
          refused->sqlState.rfind("08", 0) == 0 || refused->sqlState.rfind("57", 0) == 0;
      failed(gone ? ForwardState::Unreachable : ForwardState::Refused);
      continue;
    }
    backoff = options_.retryMin;
    status.reason.clear();
    status.sqlState.clear();
    publish(work.waiting == 0 ? ForwardState::Forwarded : ForwardState::Forwarding);
  }
  setConnection(nullptr);
}

}  // namespace tessaline::records
