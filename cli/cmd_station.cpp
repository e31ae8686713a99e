// tessaline-cli station: the production station. Every programmer plugged in is loaded at once
// with the same image, each on its own, with a record of every unit in the log, until Ctrl-C or
// N units.

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/hex_number.h"
#include "cli/image_messages.h"
#include "cli/interrupt_cancel.h"
#include "cli/platform.h"
#include "cli/simulate_options.h"
#include "cli/standard_streams.h"
#include "cli/station_display.h"
#include "image/chip_model_table.h"
#include "station/station.h"

namespace tessaline::cli {
namespace {

struct StationCliOptions {
  std::string file;
  std::string chip;
  std::optional<std::string> log;
  std::optional<unsigned> units;
  unsigned timeoutMs = 5000;
  bool json = false;
  bool quiet = false;
  SimulateOptions simulate;
};

void Error(const std::string& text) { std::cerr << "tessaline-cli: error: " << text << '\n'; }
void Warn(const std::string& text) { std::cerr << "tessaline-cli: warning: " << text << '\n'; }

// One unit as a line of text: time, programmer, serial, result, seconds, and why it failed.
std::string UnitLine(const station::UnitRecord& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", r.seconds);
  std::string line = r.time + "  " + Printable(r.programmer) + "  " +
                     (r.serial.empty() ? "-" : Printable(r.serial)) + "  " +
                     std::string(FailureName(r.outcome)) + "  " + seconds;
  if (!r.loaded()) line += "  " + Printable(r.message);
  return line + "\n";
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
      std::string label = Printable(view.path);
      if (!view.serial.empty()) label += " (" + Printable(view.serial) + ")";
      display_.Print(stderr, "loading " + label + " in slot " + std::to_string(slot + 1) + "\n");
    }
    loading_[slot] = loading;
  }
  void UnitDone(const station::UnitRecord& record, const station::Counters& counters) override {
    display_.Print(stdout, options_.json ? station::RecordLine(record) + "\n" : UnitLine(record));
    display_.CountersChanged(counters);
  }
  void UnitNotLogged(const station::UnitRecord& record, int osError) override {
    display_.Print(stderr, "tessaline-cli: error: not in the log (" + OsErrorText(osError) +
                               "): " + station::RecordLine(record) + "\n");
  }
  void ImageChanged() override {
    display_.Print(stderr, "tessaline-cli: warning: " + options_.file +
                               " changed on disk; the station goes on with the image it loaded "
                               "at its start: restart it to load the new file\n");
  }

 private:
  const StationCliOptions& options_;
  StationDisplay& display_;
  const bool startLines_;
  std::vector<bool> loading_;  // by slot
};

std::string Summary(const station::Counters& c) {
  std::string text = std::to_string(c.loaded) + (c.loaded == 1 ? " unit" : " units") + " loaded, " +
                     std::to_string(c.failed) + " failed";
  std::string classes;
  for (const auto& [failure, count] : c.failedBy) {
    classes += (classes.empty() ? "" : ", ") + std::string(FailureName(failure)) + " " +
               std::to_string(count);
  }
  return classes.empty() ? text : text + " (" + classes + ")";
}

int RunStationCommand(const StationCliOptions& options) {
  const std::chrono::milliseconds limit{options.timeoutMs};
  const auto chipIndex = image::ChipModelTable::IndexOf(options.chip);
  if (!chipIndex) {
    Error("unknown chip model '" + options.chip + "': `tessaline-cli chips` lists the models");
    return kExitUsage;
  }
  const image::ChipModel model = *image::ChipModelTable::At(*chipIndex);

  // The image is loaded once, before the first unit, and fixed for the run.
  const station::StationImage image(options.file, model);
  for (const image::LoadLimitCut& cut : image.loadResult().cuts()) {
    if (!options.quiet) Warn(DescribeLoadLimitCut(cut));
  }
  if (const image::HexError* error = image.loadResult().error()) {
    Error(DescribeHexError(*error));
    return kExitImage;
  }
  if (image.empty()) {
    Error(options.file +
          " holds no data to download (length 0): the station does not start "
          "with an empty image");
    return kExitImage;
  }

  const std::filesystem::path logPath =
      options.log ? std::filesystem::path(*options.log) : station::DefaultUnitLogPath();
  if (!options.log && logPath.has_parent_path()) {
    std::error_code ignored;  // a folder that cannot be made shows as the log's open failure
    std::filesystem::create_directories(logPath.parent_path(), ignored);
  }
  const station::LogOpenResult opened = station::OpenUnitLog(logPath);
  if (!opened.log) {
    Error(DescribeLogProblem(opened, logPath));
    return kExitIo;
  }

  InterruptCancel interrupt;
  const auto backend = BackendFor(options.simulate);
  const bool terminal = StderrTakesControlSequences();
  if (!options.quiet) {
    std::cerr << "station: " << options.file << "  length " << Hex(image.length(), 5) << " ("
              << image.length() << " bytes)  crc16 " << Hex(image.crc16(), 4) << "  "
              << model.modelName << " (code " << Hex(model.deviceCode, 2) << ")\n"
              << "log: " << logPath.string() << "\n"
              << "waiting for programmers"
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
  run.describe = [&](const station::UnitRun& unit) {
    return DescribeSessionFailure(unit, limit, options.simulate.enabled);
  };
  const station::StationResult result =
      station::RunStation(*backend, image, *opened.log, run, interrupt.token());
  display.Finish();

  if (const std::string failure = StandardOutputFailure(); !failure.empty()) {
    Error("the unit lines could not be written to the standard output: " + failure);
    return kExitIo;
  }
  switch (result.end) {
    case station::StationEnd::NoWatcher:
      Error("cannot follow programmers being plugged in on this system");
      return ExitCodeFor(result.failure());
    case station::StationEnd::WaitFailed:
      Error("the wait for programmers failed: " + OsErrorText(result.osError));
      break;
    case station::StationEnd::LogFailed:
      Error("cannot write the unit log " + logPath.string() + ": " + OsErrorText(result.osError) +
            "; the station stopped. " + std::to_string(result.notLogged.size()) +
            (result.notLogged.size() == 1 ? " record is" : " records are") +
            " not in the log: they are shown above");
      break;
    case station::StationEnd::Stopped:
    case station::StationEnd::UnitLimit:
    case station::StationEnd::RoundsDone:  // the ends of rounds, which the station runs without
    case station::StationEnd::NoneAttached:
    case station::StationEnd::WaitTimedOut:
      break;
  }
  if (!options.quiet) std::cerr << "station stopped: " << Summary(result.counters) << '\n';
  return ExitCodeFor(result.failure());
}

}  // namespace

void RegisterStation(CLI::App& app, Context& context) {
  auto options = std::make_shared<StationCliOptions>();
  auto* verb = app.add_subcommand(
      "station",
      "The production station: load the image into every programmer that is plugged in, each at "
      "once and on its own, with a record of every unit in the log; until Ctrl-C or --units N");
  verb->add_option("FILE", options->file,
                   "The HEX file (with its bank siblings), loaded once at the start")
      ->required();
  verb->add_option("--chip", options->chip,
                   "The chip model, e.g. C8051F320 (`tessaline-cli chips` lists them)")
      ->required();
  verb->add_option("--log", options->log,
                   "The unit log: one JSON object per unit, appended (default: "
                   "~/.local/share/tessaline/units.jsonl)")
      ->option_text("FILE");
  verb->add_option("--units", options->units, "Stop once N units were loaded")
      ->check(CLI::Range(1u, 1'000'000u))
      ->option_text("N");
  verb->add_option("--timeout", options->timeoutMs,
                   "How long to wait for each acknowledgement, in milliseconds")
      ->check(CLI::Range(1u, 3'600'000u))
      ->default_val(5000u)
      ->option_text("MS (default 5000)");
  verb->add_flag("--json", options->json,
                 "Print each unit's record (as the log holds it) on "
                 "stdout, one JSON object per line");
  verb->add_flag("--quiet", options->quiet, "Print the unit lines and errors only");
  AddSimulateOptions(*verb, options->simulate);
  verb->callback([&context, options] { context.exitCode = RunStationCommand(*options); });
}

}  // namespace tessaline::cli
