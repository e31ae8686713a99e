#include "records/released_job.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "core/json_document.h"
#include "platform/durable_file.h"
#include "records/unit_table.h"
#include "station/host_name.h"
#include "station/station_image.h"

namespace tessaline::records {
namespace {

constexpr std::string_view kKeptFormat = "tessaline-kept-job";
// A kept job holds the document as a JSON string: room for the largest job, escaped.
constexpr std::uintmax_t kMaxKeptSize = 16 * 1024 * 1024;

// The kept job, read and checked again as a job file is.
struct Kept {
  bool present = false;
  bool otherProduct = false;  // kept for another product: not this one's
  std::shared_ptr<const station::StationImage> image;
  job::LoadResult refusal;
  std::string name;
  std::string sha256;
  std::string publishedAt;
  std::string publishedBy;
  std::string keptAt;
};

Kept ReadKept(const std::filesystem::path& path, const std::string& product,
              const job::TrustedKeys* trust) {
  Kept kept;
  if (path.empty()) return kept;
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
    return kept;
  }
  kept.present = true;
  std::string text;
  kept.refusal = job::ReadJobText(path, text, kMaxKeptSize);
  if (!kept.refusal.ok()) return kept;
  const JsonDocument read = ParseJsonDocument(text);
  const auto member = [&](const char* name) -> std::string {
    const auto it = read.value.find(name);
    return it != read.value.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!read.ok() || !read.value.is_object() || member("format") != kKeptFormat) {
    kept.refusal.problem = job::LoadProblem::NotAJob;
    kept.refusal.detail = "not a kept job";
    return kept;
  }
  if (member("product") != product) {
    kept.otherProduct = true;
    return kept;
  }
  kept.name = member("name");
  kept.sha256 = member("sha256");
  kept.publishedAt = member("publishedAt");
  kept.publishedBy = member("publishedBy");
  kept.keptAt = member("keptAt");
  station::JobImage loaded =
      station::JobImageFromText(member("document"), kept.name.empty() ? product : kept.name, trust);
  kept.refusal = std::move(loaded.load);
  if (kept.refusal.ok() && kept.refusal.job->contentSha256 != kept.sha256) {
    kept.refusal.problem = job::LoadProblem::Altered;
    kept.refusal.detail = "the kept job's hash is not its content's";
    kept.refusal.job.reset();
    return kept;
  }
  if (kept.refusal.ok()) kept.image = std::move(loaded.image);
  return kept;
}

}  // namespace

std::filesystem::path ReleasedJobSource::KeptJobPath(const std::filesystem::path& log) {
  std::filesystem::path path = log;
  path += ".released-job";
  return path;
}

ReleasedJobSource::ReleasedJobSource(ReleasedJobOptions options) : options_(std::move(options)) {
  if (options_.host.empty()) options_.host = station::HostName();
  status_.product = options_.product;
}

ReleaseStart ReleasedJobSource::Start(ReleasedJobOptions options, std::stop_token cancel) {
  ReleaseStart start;
  std::unique_ptr<ReleasedJobSource> source(new ReleasedJobSource(std::move(options)));
  const std::stop_callback cancelled(cancel, [raw = source.get()] {
    const std::lock_guard lock(raw->cancelMutex_);
    raw->cancelled_ = true;
    if (raw->inFlight_ != nullptr) raw->inFlight_->Cancel();
  });
  const Kept kept =
      ReadKept(source->options_.kept, source->options_.product, source->options_.trust.get());
  Asked asked = Asked::Unreachable;
  {
    const std::lock_guard lock(source->connectionMutex_);
    asked = source->Ask();
  }
  start.status = source->Status();
  if (asked == Asked::Answered) {
    if (start.status.state == ReleaseState::NoJob) {
      start.problem = ReleaseStartProblem::NoneReleased;
      return start;
    }
    if (start.status.state == ReleaseState::Refused) {
      start.problem = ReleaseStartProblem::Refused;
      return start;
    }
    if (kept.present && !kept.otherProduct && !kept.refusal.ok()) {
      start.keptRefusal = kept.refusal;
      start.keptReplaced = true;
    }
  } else {
    if (!kept.present || kept.otherProduct) {
      start.problem = ReleaseStartProblem::Unreachable;
      return start;
    }
    if (!kept.image) {
      start.problem = ReleaseStartProblem::KeptRefused;
      start.keptRefusal = kept.refusal;
      return start;
    }
    const std::lock_guard lock(source->mutex_);
    source->image_ = kept.image;
    ReleaseStatus& s = source->status_;
    s.state = ReleaseState::Released;
    s.jobName = kept.image->jobName();
    s.jobSha256 = kept.sha256;
    s.publishedAt = kept.publishedAt;
    s.publishedBy = kept.publishedBy;
    s.fromKept = true;
    s.keptAt = kept.keptAt;
  }
  start.status = source->Status();
  {
    const std::lock_guard lock(source->mutex_);
    start.image = source->image_;
  }
  source->thread_ = std::jthread([raw = source.get()](std::stop_token stop) { raw->Run(stop); });
  start.source = std::move(source);
  return start;
}

ReleasedJobSource::~ReleasedJobSource() {
  thread_.request_stop();
  {
    const std::lock_guard lock(cancelMutex_);
    if (inFlight_ != nullptr) inFlight_->Cancel();
  }
  if (thread_.joinable()) thread_.join();
  // The station's last word in its row, while the server answers (within a statement's limit).
  stopped_ = true;
  rowDue_ = {};
  const std::lock_guard lock(connectionMutex_);
  WriteRow();
}

std::shared_ptr<const station::StationImage> ReleasedJobSource::Take() {
  {
    // Asked before units while the server answers; never waited for while the thread is at it
    // (a login to a server that went away): the units take what is known.
    const std::unique_lock lock(connectionMutex_, std::try_to_lock);
    if (lock.owns_lock() && connection_) Ask();
  }
  const std::lock_guard lock(mutex_);
  return image_;
}

void ReleasedJobSource::Watch(std::function<void()> changed) {
  const std::lock_guard lock(mutex_);
  wake_ = std::move(changed);
}

ReleaseStatus ReleasedJobSource::Status() const {
  const std::lock_guard lock(mutex_);
  return status_;
}

void ReleasedJobSource::WriteRows(std::function<StationCounts()> counts) {
  const std::lock_guard lock(connectionMutex_);
  options_.stationCounts = std::move(counts);
  rowDue_ = {};
  WriteRow();
}

void ReleasedJobSource::WatchStatus(std::function<void(const ReleaseStatus&)> changed) {
  const std::lock_guard lock(tellMutex_);
  watcher_ = std::move(changed);
  if (watcher_) watcher_(Status());
}

void ReleasedJobSource::Tell() {
  const ReleaseStatus status = Status();
  const std::lock_guard lock(tellMutex_);
  if (watcher_) watcher_(status);
}

ReleasedJobSource::Asked ReleasedJobSource::Ask() {
  OdbcError error;
  if (!connection_) {
    std::unique_ptr<OdbcConnection> opened =
        OdbcConnection::Open(options_.connection, options_.limits, error);
    if (!opened) {
      SetUnreachable(error);
      return Asked::Unreachable;
    }
    bool cancelled = false;
    {
      const std::lock_guard lock(cancelMutex_);
      cancelled = cancelled_;
      if (!cancelled) {
        connection_ = std::move(opened);
        inFlight_ = connection_.get();
      }
    }
    if (cancelled) {
      SetUnreachable({"HY008", "cancelled", true});
      return Asked::Unreachable;
    }
  }
  const auto failed = [&](const OdbcError& e) {
    {
      const std::lock_guard lock(cancelMutex_);
      inFlight_ = nullptr;
      connection_.reset();
    }
    SetUnreachable(e);
    return Asked::Unreachable;
  };
  std::optional<PublishedJob> released;
  if (error = ReleasedJob(*connection_, options_.product, released, false); error.failed) {
    return failed(error);
  }
  bool fetch = false;
  {
    const std::lock_guard lock(mutex_);
    fetch = released && released->sha256 != refusedSha256_ &&
            !(status_.state == ReleaseState::Released && released->sha256 == status_.jobSha256);
  }
  // A document larger than any job is not fetched at all: refused as a job file that size is.
  if (fetch && released->documentBytes > static_cast<std::int64_t>(job::kMaxJobSize)) {
    fetch = false;
  }
  if (fetch) {
    if (error = ReleasedJob(*connection_, options_.product, released, true); error.failed) {
      return failed(error);
    }
  }
  Apply(released);
  return Asked::Answered;
}

void ReleasedJobSource::Apply(const std::optional<PublishedJob>& released) {
  bool changed = false;
  bool removeKept = false;
  std::optional<PublishedJob> keep;
  {
    const std::lock_guard lock(mutex_);
    ReleaseStatus& s = status_;
    if (!s.reachable) {
      s.reachable = true;
      s.unreachableSince.reset();
      s.sqlState.clear();
      s.reason.clear();
      changed = true;
    }
    if (!released) {
      if (s.state != ReleaseState::NoJob || image_) {
        s.state = ReleaseState::NoJob;
        s.jobName.clear();
        s.jobSha256.clear();
        s.fromKept = false;
        image_.reset();
        ++s.jobChanges;
        changed = true;
        // Called under the lock: Watch({}) returns only once no call is in progress.
        if (wake_) wake_();
      }
      removeKept = true;  // also one kept from before the start
      refusedSha256_.clear();
    } else if (s.state == ReleaseState::Released && released->sha256 == s.jobSha256) {
      if (s.fromKept) {
        s.fromKept = false;
        changed = true;
      }
    } else if (released->sha256 != refusedSha256_) {
      station::JobImage loaded;
      if (released->documentBytes > static_cast<std::int64_t>(job::kMaxJobSize)) {
        loaded.load.problem = job::LoadProblem::NotAJob;
        loaded.load.detail = "the job is larger than any job (4 MiB)";
      } else {
        loaded = station::JobImageFromText(
            released->document, released->name.empty() ? options_.product : released->name,
            options_.trust.get());
      }
      const bool hashMismatch =
          loaded.load.ok() && loaded.load.job->contentSha256 != released->sha256;
      s.jobName = released->name;
      s.jobSha256 = released->sha256;
      s.publishedAt = released->publishedAt;
      s.publishedBy = released->publishedBy;
      s.fromKept = false;
      s.hashMismatch = hashMismatch;
      ++s.jobChanges;
      if (loaded.image && !hashMismatch) {
        s.state = ReleaseState::Released;
        s.refusal = {};
        image_ = std::move(loaded.image);
        refusedSha256_.clear();
        keep = released;
      } else {
        // The plant says this job is the one: the one before is retired, and this one is
        // refused. No unit starts until another is released.
        s.state = ReleaseState::Refused;
        s.refusal = std::move(loaded.load);
        s.refusal.job.reset();
        image_.reset();
        refusedSha256_ = released->sha256;
        removeKept = true;
      }
      changed = true;
      if (wake_) wake_();
    }
  }
  if (keep) {
    Keep(*keep, keep->document);
  } else if (removeKept && !options_.kept.empty()) {
    std::error_code ec;
    if (std::filesystem::remove(options_.kept, ec)) {
      const OsError synced = SyncFolderOf(options_.kept);
      const std::lock_guard lock(mutex_);
      status_.keptError = synced;
    }
  }
  if (changed) Tell();
}

void ReleasedJobSource::Keep(const PublishedJob& job, const std::string& document) {
  if (options_.kept.empty()) return;
  nlohmann::ordered_json kept;
  kept["format"] = kKeptFormat;
  kept["product"] = options_.product;
  kept["name"] = job.name;
  kept["sha256"] = job.sha256;
  kept["publishedAt"] = job.publishedAt;
  kept["publishedBy"] = job.publishedBy;
  kept["keptAt"] = job::UtcTimeText(std::chrono::system_clock::now());
  kept["document"] = document;
  const OsError error = ReplaceFileDurably(
      options_.kept,
      kept.dump(1, '\t', false, nlohmann::ordered_json::error_handler_t::strict) + "\n");
  const std::lock_guard lock(mutex_);
  status_.keptError = error;
}

void ReleasedJobSource::SetUnreachable(const OdbcError& error) {
  bool changed = false;
  {
    const std::lock_guard lock(mutex_);
    ReleaseStatus& s = status_;
    if (s.reachable || !s.unreachableSince) {
      s.unreachableSince = std::chrono::system_clock::now();
      changed = true;
    }
    s.reachable = false;
    if (s.reason != error.message || s.sqlState != error.sqlState) changed = true;
    s.sqlState = error.sqlState;
    s.reason = error.message;
  }
  if (changed) Tell();
}

void ReleasedJobSource::WriteRow() {
  if (!options_.stationCounts || !connection_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < rowDue_) return;
  rowDue_ = now + options_.interval;
  const StationCounts counts = options_.stationCounts();
  StationRow row;
  row.host = options_.host;
  row.product = options_.product;
  {
    const std::lock_guard lock(mutex_);
    row.job = status_.jobName;
    row.jobSha256 = status_.jobSha256;
    row.state = stopped_                                  ? "stopped"
                : status_.state == ReleaseState::Released ? "running"
                : status_.state == ReleaseState::NoJob    ? "no-job"
                                                          : "refused";
  }
  row.loaded = counts.loaded;
  row.failed = counts.failed;
  row.recordsWaiting = counts.recordsWaiting;
  const OdbcError error = WriteStationRow(*connection_, row);
  if (error.failed && RefusalOf(error) == Refusal::Connection) {
    {
      const std::lock_guard lock(cancelMutex_);
      inFlight_ = nullptr;
      connection_.reset();
    }
    SetUnreachable(error);
    return;
  }
  const std::string problem =
      error.failed ? error.message + (error.sqlState.empty() ? "" : ", SQLSTATE " + error.sqlState)
                   : "";
  bool changed = false;
  {
    const std::lock_guard lock(mutex_);
    changed = status_.rowProblem != problem;
    status_.rowProblem = problem;
  }
  if (changed) Tell();
}

void ReleasedJobSource::Run(std::stop_token stop) {
  bool first = true;
  while (!stop.stop_requested()) {
    {
      const std::lock_guard lock(connectionMutex_);
      if (!first) Ask();
      WriteRow();
    }
    first = false;
    std::unique_lock lock(mutex_);
    stopWait_.wait_for(lock, stop, options_.interval, [] { return false; });
  }
}

}  // namespace tessaline::records
