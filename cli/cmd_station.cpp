// tessaline-cli station: the production station. Every programmer plugged in is loaded at once
// with the same image, each on its own, with a record of every unit in the log, until Ctrl-C or
// N units.

#include <atomic>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/ack_timeout_option.h"
#include "cli/commands.h"
#include "cli/download_common.h"
#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/hex_number.h"
#include "cli/image_messages.h"
#include "cli/interrupt_cancel.h"
#include "cli/made_by_options.h"
#include "cli/platform.h"
#include "cli/records_option.h"
#include "cli/records_status.h"
#include "cli/simulate_options.h"
#include "cli/standard_streams.h"
#include "cli/station_display.h"
#include "cli/stderr_lines.h"
#include "core/os_error_text.h"
#include "core/path_option.h"
#include "core/printable_text.h"
#include "core/utf8_path.h"
#include "image/chip_model_table.h"
#include "platform/local_time.h"
#include "records/plant_jobs.h"
#include "records/released_job.h"
#include "station/station.h"

namespace tessaline::cli {
namespace {

struct StationCliOptions {
  ImageOptions image;   // FILE and --chip, or --job
  std::string product;  // --product: the product's released job from the plant's database
  double releaseCheckSeconds = 10;
  std::optional<std::filesystem::path> log;
  std::string records;  // --records: the plant's table (ODBC), through the log; never shown
  std::optional<unsigned> units;
  unsigned timeoutMs = kDefaultAckTimeoutMs;
  bool json = false;
  bool quiet = false;
  SimulateOptions simulate;
  station::MadeBy madeBy;  // --operator, --work-order, --lot
};

// What the station's row counts, read from the source's thread.
struct RowCounts {
  std::atomic<std::int64_t> loaded{0};
  std::atomic<std::int64_t> failed{0};
  std::atomic<const records::ForwardedLog*> forwarded{nullptr};
};

// One unit as a line of text: time, programmer, serial, result, seconds, and why it failed.
std::string UnitLine(const station::UnitRecord& r) {
  // Large enough for ordinary durations; snprintf would cut a longer text rather than overrun the
  // buffer.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", r.seconds);
  std::string line = r.time + "  " + PrintableText(r.programmer) + "  " +
                     (r.serial.empty() ? "-" : PrintableText(r.serial)) + "  " +
                     std::string(FailureName(r.outcome)) + "  " + seconds;
  // Only failed units carry their message, so a successful line ends with the seconds.
  if (!r.loaded()) line += "  " + PrintableText(r.message);
  return line + "\n";
}

// A record on a terminal: the log's JSON, with everything beyond ASCII escaped (\u009b), so that
// it is exact and cannot act on the terminal.
std::string RecordForTerminal(const station::UnitRecord& r) {
  // An indent of -1 keeps the record on one line, and the replace handler keeps invalid UTF-8 from
  // throwing while an error is being reported.
  return station::RecordJson(r).dump(-1, ' ', true,
                                     nlohmann::ordered_json::error_handler_t::replace);
}

// What the station tells, on the console.
class Console final : public station::StationObserver {
 public:
  // `startLines`: without the live status, a line on stderr when a unit starts.
  Console(const StationCliOptions& options, StationDisplay& display, bool startLines)
      : options_(options), display_(display), startLines_(startLines) {}

  void SlotChanged(std::size_t slot, const station::SlotView& view) override {
    display_.SlotChanged(slot, view);
    if (slot >= loading_.size()) loading_.resize(slot + 1);
    const bool loading = view.state == station::SlotState::Loading;
    if (startLines_ && loading && !loading_[slot]) {
      std::string label = PrintableText(view.path);
      if (!view.serial.empty()) label += " (" + PrintableText(view.serial) + ")";
      display_.Print(stderr, "loading " + label + " in slot " + std::to_string(slot + 1) + "\n");
    }
    loading_[slot] = loading;
  }
  void UnitDone(const station::UnitRecord& record, const station::Counters& counters) override {
    if (rowCounts_ != nullptr) {
      rowCounts_->loaded = counters.loaded;
      rowCounts_->failed = counters.failed;
    }
    if (outputWorks_) {
      outputWorks_ =
          display_.PrintOut(options_.json ? station::RecordLine(record) + "\n" : UnitLine(record));
    }
    display_.CountersChanged(counters);
  }
  void UnitNotLogged(const station::UnitRecord& record, OsError osError) override {
    display_.Print(stderr, "tessaline-cli: error: not in the log (" +
                               PrintableText(OsErrorText(osError)) +
                               "): " + RecordForTerminal(record) + "\n");
  }
  void ImageChanged() override {
    display_.Print(stderr, WarningLine(Utf8Of(options_.image.job.value_or(options_.image.file)) +
                                       " changed on disk; the station goes on with the image it "
                                       "loaded at its start: restart it to load the new file"));
  }
  void WaitingChanged(const std::vector<link::DeviceInfo>& waiting) override {
    const bool forJob = noJob_ != nullptr && *noJob_;
    display_.WaitingChanged(waiting, forJob);
    if (startLines_) {
      display_.Print(stderr, (waiting.empty() ? std::string("no programmer waits for a free slot")
                                              : StationDisplay::WaitingLine(waiting, forJob)) +
                                 "\n");
    }
  }
  void HeldElsewhereChanged(const std::vector<link::DeviceInfo>& held) override {
    display_.HeldElsewhereChanged(held);
    if (startLines_) {
      display_.Print(stderr, (held.empty() ? std::string("no programmer is held by another program")
                                           : StationDisplay::HeldElsewhereLine(held) +
                                                 " (not loaded here; tried again while it stays "
                                                 "plugged in)") +
                                 "\n");
    }
  }
  // A unit line that did not arrive stops the station: nobody would learn of the next units.
  bool OutputWorks() override { return outputWorks_; }

  void CountFor(RowCounts* counts) { rowCounts_ = counts; }
  // Set while no job is released: the programmers that wait, wait for one.
  void NoJobFrom(const std::atomic<bool>* noJob) { noJob_ = noJob; }

 private:
  const std::atomic<bool>* noJob_ = nullptr;
  RowCounts* rowCounts_ = nullptr;
  // Held by reference, so the options and the display must both outlive the console.
  const StationCliOptions& options_;
  StationDisplay& display_;
  const bool startLines_;
  std::vector<bool> loading_;  // by slot
  bool outputWorks_ = true;
};

std::string JobText(const std::string& name, const std::string& sha256) {
  return PrintableText(name) + "  sha256 " + sha256;
}

std::string ServerReason(const records::ReleaseStatus& s) {
  return PrintableText(s.reason.empty() ? std::string("no reason given") : s.reason) +
         (s.sqlState.empty() ? "" : ", SQLSTATE " + s.sqlState);
}

std::string RefusalText(const records::ReleaseStatus& s,
                        const std::optional<std::filesystem::path>& trust) {
  return s.hashMismatch ? "the table gives another content hash than the job's own"
                        : DescribeJobProblem(s.refusal, trust);
}

// Why a station of a product does not start.
std::string ReleaseStartText(const records::ReleaseStart& started, const std::string& product,
                             const std::filesystem::path& kept,
                             const std::optional<std::filesystem::path>& trust) {
  const records::ReleaseStatus& s = started.status;
  switch (started.problem) {
    case records::ReleaseStartProblem::None:
      break;
    case records::ReleaseStartProblem::Unreachable:
      return "the plant's database cannot be reached (" + ServerReason(s) + ") and no job of " +
             product + " was kept here (" + Utf8Of(kept) +
             "): the station does not start without the released job";
    case records::ReleaseStartProblem::NoneReleased:
      return "no job is released for " + product +
             " in the plant's database: the station does not start (engineering releases one "
             "with `tessaline-cli job publish`)";
    case records::ReleaseStartProblem::Refused:
      return "the released job of " + product + " (" + JobText(s.jobName, s.jobSha256) +
             ") is refused: " + RefusalText(s, trust) + "; the station does not start";
    case records::ReleaseStartProblem::KeptRefused:
      return "the plant's database cannot be reached (" + ServerReason(s) +
             "), and the job kept here (" + Utf8Of(kept) +
             ") is refused: " + DescribeJobProblem(started.keptRefusal, trust) +
             "; the station does not start";
  }
  return {};
}

std::string Summary(const station::StationResult& result) {
  const station::Counters& c = result.counters;
  std::string text = std::to_string(c.loaded) + (c.loaded == 1 ? " unit" : " units") + " loaded, " +
                     std::to_string(c.failed) + " failed";
  std::string classes;
  for (const auto& [failure, count] : c.failedBy) {
    classes += (classes.empty() ? "" : ", ") + std::string(FailureName(failure)) + " " +
               std::to_string(count);
  }
  if (!classes.empty()) text += " (" + classes + ")";
  // Not units: nothing was sent to them.
  if (result.heldElsewhere > 0) {
    text += "; " + std::to_string(result.heldElsewhere) +
            (result.heldElsewhere == 1 ? " programmer was" : " programmers were") +
            " held by another program and not loaded here";
  }
  return text;
}

int RunStationCommand(const StationCliOptions& options) {
  const std::chrono::milliseconds limit{options.timeoutMs};
  // The image is loaded once, before the first unit, and fixed for the run; or with --product
  // the product's released job, asked for again before units start. Either is checked (against
  // --trust) before the line is taken: a job refused holds up no other station.
  const std::filesystem::path logPath =
      station::UnitLogPath(options.log.value_or(std::filesystem::path()));
  RowCounts rowCounts;
  // Declared before the source: the line is let go only after the station's last row.
  station::LineLockResult line;
  std::unique_ptr<records::ReleasedJobSource> released;
  std::shared_ptr<const station::StationImage> first;
  OpenedImage opened;
  if (!options.product.empty()) {
    records::ReleasedJobOptions plant;
    if (options.image.trust) {
      // Read once: every release of the run is checked against the keys of the start.
      job::TrustFileResult trust = job::LoadTrustFile(*options.image.trust);
      if (!trust.ok()) {
        PrintError(DescribeTrustFileProblem(trust, *options.image.trust));
        return ExitCodeFor(trust.failure());
      }
      plant.trust = std::make_shared<const job::TrustedKeys>(std::move(*trust.keys));
    }
    plant.connection = options.records;
    plant.product = options.product;
    plant.kept = logPath.empty() ? logPath : records::ReleasedJobSource::KeptJobPath(logPath);
    plant.interval = std::chrono::milliseconds(std::llround(options.releaseCheckSeconds * 1000));
    // The station's row only once the line is taken (WriteRows below).
    records::ReleaseStart started = records::ReleasedJobSource::Start(std::move(plant));
    if (!started.source) {
      PrintError(ReleaseStartText(started, options.product,
                                  records::ReleasedJobSource::KeptJobPath(logPath),
                                  options.image.trust));
      return started.problem == records::ReleaseStartProblem::Unreachable ? kExitIo : kExitImage;
    }
    if (started.keptReplaced && !options.quiet) {
      PrintWarning("the job kept here was refused (" +
                   DescribeJobProblem(started.keptRefusal, options.image.trust) +
                   "): replaced by the released one");
    }
    released = std::move(started.source);
    first = started.image;
  } else {
    opened = OpenImage(options.image);
    if (!opened.image) {
      PrintError(opened.message);
      return ExitCodeFor(opened.failure);
    }
    first =
        std::shared_ptr<const station::StationImage>(std::shared_ptr<void>(), opened.image.get());
  }
  // One station per PC, and none beside a gang download: refused before anything is sent.
  line = station::LineLock::Take(station::LineRole::Station, "tessaline-cli station",
                                 options.simulate.enabled);
  if (!line.taken()) {
    PrintError(DescribeLineRefusal(line, station::LineRole::Station));
    return ExitCodeFor(line.failure());
  }
  if (released) {
    released->WriteRows([&rowCounts] {
      records::StationCounts counts;
      counts.loaded = rowCounts.loaded;
      counts.failed = rowCounts.failed;
      if (const records::ForwardedLog* log = rowCounts.forwarded) {
        counts.recordsWaiting = static_cast<std::int64_t>(log->Status().waiting);
      }
      return counts;
    });
  }
  const station::StationImage& image = *first;
  const image::ChipModel model = image.model();
  for (const image::LoadLimitCut& cut : image.loadResult().cuts()) {
    if (!options.quiet) PrintWarning(DescribeLoadLimitCut(cut));
  }
  if (const image::HexError* error = image.loadResult().error()) {
    PrintError(DescribeHexError(*error));
    return kExitImage;
  }
  if (image.empty()) {
    PrintError(Utf8Of(image.file()) +
               " holds no data to download (length 0): the station does not start "
               "with an empty image");
    return kExitImage;
  }

  station::LogOpenResult openedLog = station::OpenUnitLog(logPath);
  if (!openedLog.log) {
    PrintError(DescribeLogProblem(openedLog, logPath));
    return kExitIo;
  }
  const bool endedCutLine = openedLog.endedCutLine;
  // With --records the log is the journal: each record is forwarded once it is in the log.
  std::unique_ptr<records::ForwardedLog> forwarded;
  if (!options.records.empty()) {
    forwarded = ForwardLog(std::move(openedLog.log), logPath, options.records, true);
  }
  station::UnitLog& log = forwarded ? *forwarded : *openedLog.log;
  rowCounts.forwarded = forwarded.get();

  InterruptCancel interrupt;
  const auto backend = BackendFor(options.simulate);
  const bool terminal = StderrTakesControlSequences();
  if (endedCutLine && !options.quiet) {
    PrintWarning("the last line of the unit log " + Utf8Of(logPath) +
                 " was cut off (a record half written when a station stopped, by a power cut or a "
                 "crash): it was ended, so that the next record starts a line of its own; "
                 "log-csv names it and leaves it out");
  }
  if (released && !options.quiet) {
    const records::ReleaseStatus s = released->Status();
    std::cerr << "product: " << options.product << "  released job "
              << JobText(s.jobName, s.jobSha256)
              << (s.publishedAt.empty() ? ""
                                        : "  (released " + s.publishedAt + " by " +
                                              PrintableText(s.publishedBy) + ")")
              << '\n';
    if (s.fromKept) {
      std::cerr << "warning: the plant's database cannot be reached since "
                << (s.unreachableSince ? station::LocalTimeText(*s.unreachableSince)
                                       : std::string("-"))
                << " (" << ServerReason(s) << "): the station goes on with the job it kept "
                << (s.keptAt.empty() ? std::string() : "at " + s.keptAt + " ") << "("
                << PrintableText(Utf8Of(records::ReleasedJobSource::KeptJobPath(logPath)))
                << "), checked again now\n";
    }
  }
  if (!options.quiet) {
    if (image.fromJob() && !released) {
      std::cerr << "job: " << PrintableText(Utf8Of(image.file())) << "  sha256 "
                << image.jobSha256() << '\n';
    }
    std::cerr << "station: " << PrintableText(image.recordFile()) << "  length "
              << Hex(image.length(), 5) << " (" << image.length() << " bytes)  crc16 "
              << Hex(image.crc16(), 4) << "  " << model.modelName << " (code "
              << Hex(model.deviceCode, 2) << ")\n"
              << "log: " << PrintableText(Utf8Of(logPath)) << "\n";
    const station::MadeBy& by = options.madeBy;
    if (!by.operatorName.empty() || !by.workOrder.empty() || !by.lot.empty()) {
      const auto shown = [](const std::string& text) {
        return text.empty() ? std::string("-") : PrintableText(text);
      };
      std::cerr << "operator: " << shown(by.operatorName) << "  work order: " << shown(by.workOrder)
                << "  lot: " << shown(by.lot) << '\n';
    }
    if (forwarded) std::cerr << RecordsStartText(*forwarded) << '\n';
    std::cerr << "waiting for programmers"
              << (options.units ? " (" + std::to_string(*options.units) + " units)" : "")
              << "; Ctrl-C ends\n"
              << std::flush;
  }
  StationDisplay display(stderr, terminal && !options.quiet, StderrColumns());
  Console console(options, display, !terminal && !options.quiet);
  console.CountFor(&rowCounts);
  std::atomic<bool> noJob{false};
  console.NoJobFrom(&noJob);
  if (released) {
    // Each change of the released job, of the server's answer and of the station's row, said
    // once in a line above the status.
    released->WatchStatus([&display, &noJob, quiet = options.quiet, product = options.product,
                           trust = options.image.trust,
                           last = std::optional<records::ReleaseStatus>()](
                              const records::ReleaseStatus& s) mutable {
      noJob = s.state != records::ReleaseState::Released;
      const auto say = [&](const std::string& line) { display.Print(stderr, line + "\n"); };
      // An error or a warning line, its line end included.
      const auto warn = [&](const std::string& line) { display.Print(stderr, line); };
      if (!last) {
        last = s;
        return;  // the start said it
      }
      if (s.jobChanges != last->jobChanges) {
        switch (s.state) {
          case records::ReleaseState::Released:
            if (!quiet) {
              say("job: now " + JobText(s.jobName, s.jobSha256) + " (released " + s.publishedAt +
                  " by " + PrintableText(s.publishedBy) + "), from the next unit on");
            }
            break;
          case records::ReleaseState::NoJob:
            warn(ErrorLine("no job is released for " + product +
                           " any more (retired): no unit starts until one is released; the "
                           "units in flight finish"));
            break;
          case records::ReleaseState::Refused:
            warn(ErrorLine("the job released for " + product + " (" +
                           JobText(s.jobName, s.jobSha256) + ") is refused: " +
                           RefusalText(s, trust) + "; no unit starts until another is released"));
            break;
        }
      }
      if (!s.reachable && (last->reachable || !last->unreachableSince) && !quiet) {
        warn(WarningLine("the plant's database cannot be reached since " +
                         (s.unreachableSince ? station::LocalTimeText(*s.unreachableSince) : "-") +
                         " (" + ServerReason(s) + "): the station goes on with " +
                         (s.state == records::ReleaseState::Released
                              ? JobText(s.jobName, s.jobSha256)
                              : std::string("no job (none is released)"))));
      } else if (s.reachable && !last->reachable && !quiet) {
        say("the plant's database answers again");
      }
      if (!s.rowProblem.empty() && s.rowProblem != last->rowProblem && !quiet) {
        warn(WarningLine("the station's row in " + std::string(records::kStationTable) +
                         " cannot be written: " + PrintableText(s.rowProblem) +
                         " (the units go on)"));
      }
      if (s.keptError.failed() && !last->keptError.failed() && !quiet) {
        warn(WarningLine("cannot keep the released job beside the log: " +
                         OsErrorText(s.keptError)));
      }
      last = s;
    });
  }
  station::StationOptions run;
  run.ackLimit = limit;
  run.abandon = interrupt.abandonToken();
  run.units = options.units;
  run.observer = &console;
  run.madeBy = options.madeBy;
  run.describe = [&](const station::UnitRun& unit) {
    return DescribeSessionFailure(unit, limit, options.simulate.enabled);
  };
  if (forwarded) {
    // On a terminal the records' way has a line of its own below the counters, cut at the
    // terminal's width; each change of state (the server unreachable, back again) is also said
    // whole in a line above the status, with its reason, and so is each record set aside.
    const bool live = terminal && !options.quiet;
    forwarded->Watch(
        [&display, live, quiet = options.quiet, failing = false, setAside = std::uint64_t{0},
         last = records::ForwardState::Starting](const records::ForwarderStatus& s) mutable {
          if (live) display.NoteChanged(RecordsStatusText(s));
          if (!quiet &&
              ((s.failing() && s.state != last) ||
               (failing && s.state == records::ForwardState::Forwarded) || s.setAside > setAside)) {
            display.Print(stderr, RecordsStatusText(s) + "\n");  // failing, back, set aside
          }
          setAside = s.setAside;
          if (s.failing() || s.state == records::ForwardState::Forwarded) failing = s.failing();
          last = s.state;
        });
  }
  const station::StationResult result =
      released ? station::RunStation(*backend, *released, log, run, interrupt.token())
               : station::RunStation(*backend, image, log, run, interrupt.token());

  interrupt.Finished();  // every unit's record is in the log
  // The last records' way to the plant's table, waited for a few seconds at most.
  std::optional<records::ForwarderStatus> recordsEnd;
  if (forwarded) {
    recordsEnd = FinishRecords(*forwarded, interrupt, [&](const std::string& text) {
      if (!options.quiet) display.Print(stderr, text + "\n");
    });
    forwarded->Watch({});
  }
  // No more asking: the station's last row (its records' end counted), the source's thread
  // joined before the log and the display go.
  if (released) {
    released->WatchStatus({});
    released.reset();
  }
  display.Finish();

  switch (result.end) {
    case station::StationEnd::NoWatcher:
      PrintError("cannot follow programmers being plugged in on this system");
      return ExitCodeFor(result.failure());
    case station::StationEnd::WaitFailed:
      PrintError("the wait for programmers failed: " + OsErrorText(result.osError));
      break;
    case station::StationEnd::LogFailed:
      PrintError((result.logGone
                      ? "the unit log " + Utf8Of(logPath) +
                            " was deleted or replaced while the station ran; the station stopped "
                            "rather than write records that nobody would find. "
                      : "cannot write the unit log " + Utf8Of(logPath) + ": " +
                            OsErrorText(result.osError) + "; the station stopped. ") +
                 std::to_string(result.notLogged.size()) +
                 (result.notLogged.size() == 1 ? " record is" : " records are") +
                 " not in the log: they are shown above");
      break;
    case station::StationEnd::OutputFailed:
      PrintError(
          "cannot write the unit lines to the standard output: " + TakeStandardOutputFailure() +
          "; the station stopped: no unit is started any more, the units in flight were "
          "cancelled, and every unit's record is in the log " +
          Utf8Of(logPath));
      break;
    case station::StationEnd::Stopped:
    case station::StationEnd::UnitLimit:
    case station::StationEnd::RoundsDone:  // the ends of rounds, which the station runs without
    case station::StationEnd::NoneAttached:
    case station::StationEnd::WaitTimedOut:
      break;
  }
  if (!options.quiet) {
    std::cerr << "station stopped: " << Summary(result) << '\n';
    if (!result.waiting.empty()) {
      std::cerr << StationDisplay::WaitingLine(result.waiting) << " (not loaded)\n";
    }
  }
  if (recordsEnd) {
    if (!options.quiet) std::cerr << RecordsEndText(*recordsEnd) << '\n';
    if (options.json) {
      // With --records, the run's end as a last line of its own: no unit record (no `time`).
      nlohmann::ordered_json end;
      end["end"] = "station";
      end["loaded"] = result.counters.loaded;
      end["failed"] = result.counters.failed;
      end["exitCode"] = ExitCodeFor(result.failure());
      end["records"] = RecordsStatusJson(*recordsEnd);
      WriteStandardOutput(
          end.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
    }
  }
  return ExitCodeFor(result.failure());
}

}  // namespace

void RegisterStation(CLI::App& app, Context& context) {
  auto options = std::make_shared<StationCliOptions>();
  auto* verb = app.add_subcommand(
      "station",
      "The production station: load the image into every programmer that is plugged in, each at "
      "once and on its own, with a record of every unit in the log; until Ctrl-C or --units N");
  AddImageOptions(*verb, options->image,
                  "The HEX file (with its bank siblings), loaded once at the start");
  CLI::Option* product =
      verb->add_option("--product", options->product,
                       "Load the job released for this product in the plant's database "
                       "(`job publish`; needs --records), checked as a job file is; asked again "
                       "before units start and every 10 s: a new release is loaded from the next "
                       "unit on, a retirement starts no unit until another is released; while "
                       "the database cannot be reached, the last released job (kept beside the "
                       "log) goes on")
          ->check(ProductNameValidator())
          ->option_text("NAME")
          ->excludes("FILE")
          ->excludes("--chip")
          ->excludes("--job");
  verb->add_option("--release-check", options->releaseCheckSeconds,
                   "With --product: how often the released job is asked for when no unit asks "
                   "first, and the station's row written (default 10)")
      ->check(CLI::Range(0.1, 10.0))
      ->option_text("SECONDS")
      ->needs(product);
  AddPathOption(*verb, "--log", options->log,
                "The unit log: one JSON object per unit, appended (default: "
                "~/.local/share/tessaline/units.jsonl)")
      ->option_text("FILE");
  CLI::Option* records = AddRecordsOption(
      *verb, options->records,
      "Send every unit's record to the plant's table tessaline_units: an ODBC "
      "connection string or data source name (the password is never shown). Each "
      "record goes to the log first, then to the server in the background; records "
      "wait in the log while the server cannot take them, and go when it can, or at "
      "the next start. The counters show `records: forwarded N / waiting M`; the "
      "end waits a few seconds at most for the last ones");
  verb->add_option("--units", options->units, "Stop once N units were loaded")
      ->check(CLI::Range(1u, 1'000'000u))
      ->option_text("N");
  AddAckTimeoutOption(*verb, options->timeoutMs);
  verb->add_flag("--json", options->json,
                 "Print each unit's record (as the log holds it) on "
                 "stdout, one JSON object per line");
  verb->add_flag("--quiet", options->quiet, "Print the unit lines and errors only");
  AddMadeByOptions(*verb, options->madeBy);
  AddSimulateOptions(*verb, options->simulate);
  product->needs(records);
  // --trust checks the job of --job or the released ones of --product.
  CLI::Option* trust = verb->get_option("--trust");
  trust->remove_needs(verb->get_option("--job"));
  trust->description(std::string(trust->get_description()) +
                     "; with --product, every job released for it (the kept one too)");
  verb->callback([&context, options] {
    if (options->image.trust && !options->image.job && options->product.empty()) {
      throw CLI::RequiresError("--trust", "--job or --product");
    }
    if (options->product.empty()) CheckImageOptions(options->image);
    context.exitCode = RunStationCommand(*options);
  });
}

}  // namespace tessaline::cli
