#pragma once
// The released job of a product, as a station loads it from the plant's database
// (tessaline_jobs, records/plant_jobs.h): the image source of the station's engine
// (station::ImageSource), for every front end (the command line's `station --product`, the
// station window's product setting).
//
//   records::ReleaseStart started = records::ReleasedJobSource::Start(
//       {.connection = conn, .product = "board-a", .kept = KeptJobPath(logPath)});
//   if (!started.source) { ... started.problem: the front end's words; no unit starts ... }
//   started.source->WatchStatus([&](const records::ReleaseStatus& s) { ... say it ... });
//   station::RunStation(backend, *started.source, log, options, stop);
//
// - The job is checked exactly as a job file is (station::JobImageFromText: job::Parse, against
//   the trusted keys when there are: --trust), and its content hash must be the one the table
//   gives. The kept job is checked so again at the start.
// - While the server answers, it is asked again before units start (on one connection kept
//   open, each statement within a short limit), and in any case every `interval` (10 s) from a
//   thread of its own, whose waits end at once when the source goes. A newly released job is
//   what the next units receive; a job retired with no successor (or a released job that is
//   refused: under trust one unsigned, of an unknown signer or whose signature fails) starts no
//   unit until one is released; the units in flight finish. A job refused is never loaded.
// - The last job released and accepted is kept beside the station's unit log (KeptJobPath),
//   written whole or not at all (platform/durable_file.h), and removed once the server says
//   that none is released. While the server cannot be reached (also at the start), the station
//   goes on with it, checked again at the start; without it and without the server, the
//   station does not start.
// - With a station row (StationRowOptions), the thread writes the station's row in
//   tessaline_stations every `interval` while the server answers, and a last time (state
//   `stopped`) as the source goes; a failure there holds up nothing (it is told in the status).
//   WriteRows sets them later: a station that checks its job before it takes the line (and may
//   then find the line taken) writes no row until it runs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/os_error.h"
#include "job/job_file.h"
#include "job/job_keys.h"
#include "records/odbc.h"
#include "records/plant_jobs.h"
#include "station/station.h"

namespace tessaline::records {

// How often a station asks for its product's released job when no unit asks first, and writes
// its row.
inline constexpr std::chrono::milliseconds kReleaseCheckInterval{10000};

// What the station's row counts, asked from the source's thread (must return soon).
struct StationCounts {
  std::int64_t loaded = 0;
  std::int64_t failed = 0;
  std::int64_t recordsWaiting = 0;
};

struct ReleasedJobOptions {
  std::string connection;  // ODBC connection string or data source name
  std::string product;     // ValidProductName
  // Where the last accepted job is kept (KeptJobPath of the unit log); empty: kept nowhere.
  std::filesystem::path kept;
  std::string host;  // the station's row's host; empty: this PC's host name
  std::chrono::milliseconds interval = kReleaseCheckInterval;
  // Short: a unit never waits longer than a statement's limit for a server that went away.
  OdbcConnection::Limits limits{std::chrono::seconds{3}, std::chrono::seconds{3}};
  // Set: the source writes the station's row with these counts.
  std::function<StationCounts()> stationCounts;
  // Set: only a job one of these keys signed is taken (the trust file, read once at the start).
  std::shared_ptr<const job::TrustedKeys> trust;
};

enum class ReleaseState : std::uint8_t {
  Released,  // units receive the job (`jobName`, `jobSha256`)
  NoJob,     // none is released for the product (retired with no successor): no unit starts
  Refused,   // the released job (`jobName`, `jobSha256`) was refused (`refusal`): no unit starts
};

struct ReleaseStatus {
  ReleaseState state = ReleaseState::NoJob;
  std::string product;
  std::string jobName;    // Released, Refused
  std::string jobSha256;  // Released, Refused
  std::string publishedAt;
  std::string publishedBy;
  job::LoadResult refusal;       // Refused: why (its problem and detail)
  bool hashMismatch = false;     // Refused: the table's hash is not the job's content hash
  std::uint64_t jobChanges = 0;  // how often the job in use changed since the start
  // The server: whether its last answer came, since when it does not (this PC's clock), and why.
  bool reachable = false;
  std::optional<std::chrono::system_clock::time_point> unreachableSince;
  std::string sqlState;
  std::string reason;
  bool fromKept = false;  // the job in use is the kept one, not yet confirmed by the server
  std::string keptAt;     // fromKept: when it was kept (UTC, ISO 8601)
  OsError keptError{};    // the kept job could not be written or removed
  // The station's row could not be written: the server's words ("" when it was).
  std::string rowProblem;
};

enum class ReleaseStartProblem : std::uint8_t {
  None,
  Unreachable,   // no server and no kept job of this product (`status.reason`)
  NoneReleased,  // the server answers, and no job is released for the product
  Refused,       // the released job is refused (`status.refusal`, `status.hashMismatch`)
  KeptRefused,   // no server, and the kept job is refused (`keptRefusal`)
};

class ReleasedJobSource;

struct ReleaseStart {
  std::unique_ptr<ReleasedJobSource> source;           // unless `problem`
  std::shared_ptr<const station::StationImage> image;  // the job the station starts with
  ReleaseStartProblem problem = ReleaseStartProblem::None;
  ReleaseStatus status;
  job::LoadResult keptRefusal;  // KeptRefused, or a kept job refused and replaced by the server's
  bool keptReplaced = false;    // a kept job that was refused was replaced by the server's
};

class ReleasedJobSource final : public station::ImageSource {
 public:
  // Asks the server once (within its limits), else takes the kept job; starts the thread.
  // `cancel` (from another thread) ends the statement in flight at once, and no statement
  // follows a login in flight; the caller then drops what Start returns.
  static ReleaseStart Start(ReleasedJobOptions options, std::stop_token cancel = {});
  ~ReleasedJobSource() override;
  ReleasedJobSource(const ReleasedJobSource&) = delete;
  ReleasedJobSource& operator=(const ReleasedJobSource&) = delete;

  std::shared_ptr<const station::StationImage> Take() override;
  void Watch(std::function<void()> changed) override;

  ReleaseStatus Status() const;
  // From now on the station's row is written with these counts: at once (within a statement's
  // limit), then as with ReleasedJobOptions::stationCounts.
  void WriteRows(std::function<StationCounts()> counts);
  // `changed` is told the status at once, then after every change (the job, the state, the
  // server's reachability, the row's problem), from the thread that saw it; never two calls at
  // once; Watch({}) ends it and returns once a call in progress has returned.
  void WatchStatus(std::function<void(const ReleaseStatus&)> changed);

  // The kept job's file beside a unit log.
  static std::filesystem::path KeptJobPath(const std::filesystem::path& log);

 private:
  explicit ReleasedJobSource(ReleasedJobOptions options);
  enum class Asked : std::uint8_t { Answered, Unreachable };
  // Asks the server (connectionMutex_ held) and applies its answer.
  Asked Ask();
  void WriteRow();  // connectionMutex_ held
  void Apply(const std::optional<PublishedJob>& released);
  void SetUnreachable(const OdbcError& error);
  void Keep(const PublishedJob& job, const std::string& document);
  void Tell();  // after a change of status_ (mutex_ not held)
  void Run(std::stop_token stop);

  ReleasedJobOptions options_;
  std::mutex connectionMutex_;  // the connection and the asking
  std::unique_ptr<OdbcConnection> connection_;
  std::mutex cancelMutex_;
  OdbcConnection* inFlight_ = nullptr;  // for Cancel at the end
  bool cancelled_ = false;              // the start was cancelled: no statement from here

  mutable std::mutex mutex_;  // guards what follows
  ReleaseStatus status_;
  std::shared_ptr<const station::StationImage> image_;
  std::string refusedSha256_;  // a released job that was refused: not fetched again
  std::function<void()> wake_;
  std::condition_variable_any stopWait_;

  std::mutex tellMutex_;
  std::function<void(const ReleaseStatus&)> watcher_;  // guarded by tellMutex_
  std::chrono::steady_clock::time_point rowDue_{};
  bool stopped_ = false;  // the last row, as the source goes
  std::jthread thread_;   // last: started when everything above is ready
};

}  // namespace tessaline::records
