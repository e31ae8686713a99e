// tessaline-cli station: the production station. Every programmer plugged in is loaded at once
// with the same image, each on its own, with a record of every unit in the log, until Ctrl-C or
// N units.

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
#include "station/station.h"

namespace tessaline::cli {
namespace {

struct StationCliOptions {
  ImageOptions image;  // FILE and --chip, or --job
  std::optional<std::filesystem::path> log;
  std::string records;  // --records: the plant's table (ODBC), through the log; never shown
  std::optional<unsigned> units;
  unsigned timeoutMs = kDefaultAckTimeoutMs;
  bool json = false;
  bool quiet = false;
  SimulateOptions simulate;
  station::MadeBy madeBy;  // --operator, --work-order, --lot
};

// One unit as a line of text: time, programmer, serial, result, seconds, and why it failed.
std::string UnitLine(const station::UnitRecord& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", r.seconds);
  std::string line = r.time + "  " + PrintableText(r.programmer) + "  " +
                     (r.serial.empty() ? "-" : PrintableText(r.serial)) + "  " +
                     std::string(FailureName(r.outcome)) + "  " + seconds;
  if (!r.loaded()) line += "  " + PrintableText(r.message);
  return line + "\n";
}

// A record on a terminal: the log's JSON, with everything beyond ASCII escaped (\u009b), so that
// it is exact and cannot act on the terminal.
std::string RecordForTerminal(const station::UnitRecord& r) {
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
    display_.WaitingChanged(waiting);
    if (startLines_) {
      display_.Print(stderr, (waiting.empty() ? std::string("no programmer waits for a free slot")
                                              : StationDisplay::WaitingLine(waiting)) +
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

 private:
  const StationCliOptions& options_;
  StationDisplay& display_;
  const bool startLines_;
  std::vector<bool> loading_;  // by slot
  bool outputWorks_ = true;
};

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
  // The image is loaded once, before the first unit, and fixed for the run. A job is checked
  // (against --trust) before the line is taken: a job refused holds up no other station.
  OpenedImage opened = OpenImage(options.image);
  if (!opened.image) {
    PrintError(opened.message);
    return ExitCodeFor(opened.failure);
  }
  // One station per PC, and none beside a gang download: refused before anything is sent.
  const station::LineLockResult line = station::LineLock::Take(
      station::LineRole::Station, "tessaline-cli station", options.simulate.enabled);
  if (!line.taken()) {
    PrintError(DescribeLineRefusal(line, station::LineRole::Station));
    return ExitCodeFor(line.failure());
  }
  const station::StationImage& image = *opened.image;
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

  const std::filesystem::path logPath =
      station::UnitLogPath(options.log.value_or(std::filesystem::path()));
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

  InterruptCancel interrupt;
  const auto backend = BackendFor(options.simulate);
  const bool terminal = StderrTakesControlSequences();
  if (endedCutLine && !options.quiet) {
    PrintWarning("the last line of the unit log " + Utf8Of(logPath) +
                 " was cut off (a record half written when a station stopped, by a power cut or a "
                 "crash): it was ended, so that the next record starts a line of its own; "
                 "log-csv names it and leaves it out");
  }
  if (!options.quiet) {
    if (image.fromJob()) {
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
      station::RunStation(*backend, image, log, run, interrupt.token());
  interrupt.Finished();  // every unit's record is in the log
  // The last records' way to the plant's table, waited for a few seconds at most.
  std::optional<records::ForwarderStatus> recordsEnd;
  if (forwarded) {
    recordsEnd = FinishRecords(*forwarded, interrupt, [&](const std::string& text) {
      if (!options.quiet) display.Print(stderr, text + "\n");
    });
    forwarded->Watch({});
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
  AddPathOption(*verb, "--log", options->log,
                "The unit log: one JSON object per unit, appended (default: "
                "~/.local/share/tessaline/units.jsonl)")
      ->option_text("FILE");
  AddRecordsOption(*verb, options->records,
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
  verb->callback([&context, options] {
    CheckImageOptions(options->image);
    context.exitCode = RunStationCommand(*options);
  });
}

}  // namespace tessaline::cli
