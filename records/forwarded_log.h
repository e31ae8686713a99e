#pragma once
// The plant records of one run, as every front end keeps them (the command line's station and
// download, the station window): the unit log, the journal, with a forwarder of its own that
// takes each record to the plant's table once the log has it.
//
//   station::LogOpenResult opened = station::OpenUnitLog(path);
//   records::ForwardedLog log(std::move(opened.log), {.log = path, .connection = conn});
//   log.Watch([&](const records::ForwarderStatus& s) { ... show it ... });  // optional
//   station::RunStation(backend, image, log, options, stop);   // or log.Append(line)
//   const records::ForwarderStatus end = log.Finish(stop);      // the bounded last wait
//   ... end.waiting records wait in the log: they go at the next start ...
//
// Appending never waits for the server: the record is written through to the log as without
// the forwarder, then the forwarder is told (Forwarder::Notify) and the caller goes on. Records
// that did not reach the table when the run ends stay in the log, after the forwarder's cursor,
// and go with the next run that forwards this log.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "records/forwarder.h"
#include "station/unit_log.h"

namespace tessaline::records {

// How long a run's end waits for its records to reach the table, and how long it waits before it
// says that it waits.
inline constexpr std::chrono::milliseconds kFinalForwardLimit{5000};
inline constexpr std::chrono::milliseconds kFinishQuietly{300};

class ForwardedLog final : public station::UnitLog {
 public:
  // Takes the opened log (OpenUnitLog at `options.log`) and starts forwarding it to
  // `options.connection` (an ODBC connection string or DSN). `options.changed` is not used: see
  // Watch.
  ForwardedLog(std::unique_ptr<station::UnitLog> log, ForwarderOptions options);
  // Stops the forwarder (a statement in flight is cancelled) and closes the log.
  ~ForwardedLog() override;
  ForwardedLog(const ForwardedLog&) = delete;
  ForwardedLog& operator=(const ForwardedLog&) = delete;

  // Appends to the log; once the record is there, tells the forwarder. Thread-safe as far as the
  // log is (the station appends from one unit at a time).
  station::LogWriteResult Append(std::string_view line) override;

  ForwarderStatus Status() const;

  // `changed` is told the status at once, then of every change of it from the forwarder's thread
  // (it must return soon and not call back in here), until another Watch replaces it; Watch({})
  // ends it, and returns once a call in progress has returned. Never two calls at once.
  void Watch(std::function<void(const ForwarderStatus&)> changed);

  // The end of the run: waits until every record appended so far is in the table, or the server
  // fails to take them, at most `limit`, and at once on `stop` (Ctrl-C, the window's close).
  // `waiting`, when given, is told once if that takes longer than a moment (kFinishQuietly), so
  // that the front end can say why its end waits. Returns the status then: `waiting` records
  // stay in the log for the next run.
  ForwarderStatus Finish(std::stop_token stop, std::chrono::milliseconds limit = kFinalForwardLimit,
                         const std::function<void(const ForwarderStatus&)>& waiting = {}) const;

  // The connection as it may be shown: every password masked.
  const std::string& shownConnection() const { return shown_; }

 private:
  std::unique_ptr<station::UnitLog> log_;
  std::string shown_;
  mutable std::mutex watchMutex_;
  std::function<void(const ForwarderStatus&)> watcher_;  // guarded by watchMutex_
  std::unique_ptr<Forwarder> forwarder_;                 // last: started when the rest is ready
};

}  // namespace tessaline::records
