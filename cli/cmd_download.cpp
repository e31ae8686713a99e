// tessaline-cli download: load an image set, find and open the programmer, connect, download the
// image with the chosen chip's device code, close the link, and say how it went.
//
// The options flow one way: parsed here, the image, the unit log and the backend prepared here
// once (LoadDownloadImage), then handed to the single download below or to the gang
// (gang_download.cpp), which runs on the station's engine.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "cli/ack_timeout_option.h"
#include "cli/commands.h"
#include "cli/download_common.h"
#include "cli/download_messages.h"
#include "cli/download_options.h"
#include "cli/exit_codes.h"
#include "cli/gang_download.h"
#include "cli/hex_number.h"
#include "cli/image_messages.h"
#include "cli/interrupt_cancel.h"
#include "cli/made_by_options.h"
#include "cli/platform.h"
#include "cli/progress_bar.h"
#include "cli/records_option.h"
#include "cli/records_status.h"
#include "cli/simulate_options.h"
#include "cli/stderr_lines.h"
#include "core/os_error_text.h"
#include "core/path_option.h"
#include "core/printable_text.h"
#include "core/utf8_path.h"
#include "diag/report_dump.h"
#include "link/report_history.h"
#include "link/wait_for_programmer.h"
#include "protocol/wire_format.h"
#include "station/station.h"

namespace tessaline::cli {
namespace {

// Without --log the download keeps no record.
class NoUnitLog final : public station::UnitLog {
 public:
  station::LogWriteResult Append(std::string_view) override { return {}; }
};

// The unit log of --log FILE, or one that keeps nothing without it; with --records, the log
// (the station's default one without --log) forwarded to the plant's table.
std::optional<int> OpenDownloadLog(const DownloadCliOptions& options, LoadedImage& loaded) {
  if (!options.log && options.records.empty()) {
    loaded.log = std::make_unique<NoUnitLog>();
    return std::nullopt;
  }
  loaded.logPath = station::UnitLogPath(options.log.value_or(std::filesystem::path()));
  station::LogOpenResult opened = station::OpenUnitLog(loaded.logPath);
  if (!opened.log) {
    return FailEarly(options, loaded.gang, Failure::Io, DescribeLogProblem(opened, loaded.logPath),
                     loaded.common);
  }
  if (options.records.empty()) {
    loaded.log = std::move(opened.log);
    return std::nullopt;
  }
  auto forwarded = ForwardLog(std::move(opened.log), loaded.logPath, options.records,
                              options.quiet || options.json);
  loaded.records = forwarded.get();
  loaded.log = std::move(forwarded);
  return std::nullopt;
}

// The verb's one preparation, for one programmer and for the gang alike. Looks the chip model up
// and loads the image set (or loads the job), warning of what the load noticed (unless --quiet). An
// unknown model, a faulty set, a job refused or an image that may not be downloaded (empty, too
// long) ends the command: then the exit code is returned, after FailEarly. Then opens the unit log
// of --log FILE (one that keeps nothing without it; with
// --records, the station's default log without --log) and starts forwarding it with --records;
// a log that cannot be taken ends the command too. Last, the backend is chosen from the options.
// `gang` says how the JSON of a failure looks.
std::optional<int> LoadDownloadImage(const DownloadCliOptions& options, bool gang,
                                     LoadedImage& loaded) {
  loaded.gang = gang;
  nlohmann::ordered_json& common = loaded.common;
  OpenedImage opened = OpenImage(options.image);
  if (!opened.image) return FailEarly(options, gang, opened.failure, opened.message, common);
  loaded.set = std::move(opened.image);
  common["file"] = loaded.set->recordFile();
  if (loaded.set->fromJob()) {
    common["job"] = loaded.set->jobName();
    common["jobSha256"] = loaded.set->jobSha256();
  }
  const image::ChipModel model = loaded.set->model();
  const image::ImageSetResult& result = loaded.set->loadResult();
  const std::vector<std::string> warnings = ImageWarnings(result);
  if (!options.quiet) {
    for (const std::string& w : warnings) PrintWarning(w);
  }
  if (const image::HexError* error = result.error()) {
    common["warnings"] = warnings;
    return FailEarly(options, gang, Failure::Image, DescribeHexError(*error), common);
  }
  common["length"] = result.length;
  common["crc16"] = result.checksum;
  common["model"] = model.modelName;
  common["code"] = model.deviceCode;
  common["warnings"] = warnings;

  // The set loaded without a fault for a known model: what remains to refuse is the image itself.
  loaded.image = loaded.set->unitImage();
  if (const protocol::Refusal refusal = protocol::CheckImage(loaded.image);
      refusal != protocol::Refusal::None) {
    return FailEarly(options, gang, Failure::Image, DescribeRefusal(refusal), common);
  }
  if (gang) {
    station::LineLockResult line =
        station::LineLock::Take(station::LineRole::Gang, "", options.simulate.enabled);
    if (!line.taken()) {
      return FailEarly(options, gang, line.failure(),
                       DescribeLineRefusal(line, station::LineRole::Gang), common);
    }
    loaded.line = std::move(line.lock);
  }
  if (const auto failed = OpenDownloadLog(options, loaded)) return failed;
  loaded.backend = BackendFor(options.simulate);
  return std::nullopt;
}

// The summary of a good download, as text; the file's name and the programmer's path printable.
std::string Summary(const DownloadCliOptions& options, const LoadedImage& loaded,
                    const protocol::SessionResult& r) {
  const double seconds = std::chrono::duration<double>(r.downloadTime).count();
  const double rate = seconds > 0 ? r.length / seconds : 0.0;
  std::ostringstream text;
  if (loaded.set->fromJob()) {
    text << "job         " << PrintableText(Utf8Of(*options.image.job)) << "  sha256 "
         << loaded.set->jobSha256() << '\n';
  }
  text << "file        " << PrintableText(loaded.set->recordFile()) << '\n'
       << "length      " << Hex(r.length, 5) << " (" << r.length << " bytes)\n"
       << "crc16       " << Hex(loaded.set->crc16(), 4) << '\n'
       << "model       " << loaded.set->model().modelName << " (code " << Hex(r.deviceCode, 2)
       << ")\n"
       << "programmer  " << PrintableText(r.device.path) << '\n'
       << "blocks      " << r.blocksTotal << " (" << protocol::BytesSent(r.length)
       << " bytes sent)\n"
       << "time        " << std::fixed << std::setprecision(seconds < 1 ? 1 : 3)
       << (seconds < 1 ? seconds * 1e3 : seconds) << (seconds < 1 ? " ms" : " s") << " ("
       << std::setprecision(1) << rate / 1024.0 << " KiB/s)\n"
       << "download complete\n";
  return text.str();
}

int RunDownload(const DownloadCliOptions& options, const LoadedImage& loaded) {
  // One programmer: the one picked, if any, else the single attached one.
  const std::optional<std::string> device =
      options.devices.empty() ? std::nullopt : std::optional(options.devices.front());
  const std::chrono::milliseconds limit{options.timeoutMs};

  InterruptCancel interrupt;
  const auto& backend = loaded.backend;
  if (options.waitSeconds) {
    const auto watcher = backend->watch();
    if (!watcher) {
      return FailEarly(options, loaded.gang, Failure::NoProgrammer,
                       "cannot follow programmers being plugged in on this system; plug it in "
                       "first and run the command without --wait",
                       loaded.common);
    }
    const auto waitLimit = WaitLimit(options);
    const link::WaitResult waited =
        link::WaitForProgrammer(*backend, *watcher, waitLimit, device, interrupt.token());
    switch (waited.outcome) {
      case link::WaitOutcome::Ready:
        break;
      case link::WaitOutcome::Cancelled:
        return FailEarly(options, loaded.gang, Failure::Cancelled,
                         "cancelled while waiting for a programmer", loaded.common);
      case link::WaitOutcome::Failed:
        return FailEarly(options, loaded.gang, Failure::Io, DescribeWaitFailure(waited.osError),
                         loaded.common);
      case link::WaitOutcome::TimedOut:
        return FailEarly(options, loaded.gang, Failure::NoProgrammer,
                         "no programmer plugged in within " + DescribeLimit(waitLimit) +
                             ": check the cable and " + std::string(SeeAttachedHint()),
                         loaded.common);
    }
  }

  const bool drawBar = options.progress || (!options.quiet && !options.json && StderrIsTerminal());
  ProgressBar bar(stderr);
  protocol::SessionOptions session;
  session.ackLimit = limit;
  session.cancel = interrupt.token();
  session.abandon = interrupt.abandonToken();
  if (drawBar) session.onProgress = [&bar](const protocol::SessionProgress& p) { bar.Draw(p); };
  // The report dumps of what was sent, whatever the outcome, once a programmer was open.
  std::optional<diag::DumpError> dumped;
  if (options.dumpReports) {
    session.beforeClosing = [&dumped,
                             &dir = *options.dumpReports](const link::Programmer& programmer) {
      dumped = diag::WriteOutDumps(programmer.OutReports(), dir);
    };
  }
  const protocol::SessionResult result =
      protocol::RunSession(*backend, device, loaded.image, session);
  bar.Finish();
  // The unit's record reaches the log before the outcome is shown.
  const station::UnitRecord record = station::RecordOfUnit(
      result, result.device, *loaded.set, options.madeBy, [&](const station::UnitRun& unit) {
        return DescribeSessionFailure(unit, limit, options.simulate.enabled);
      });
  const station::LogWriteResult written = loaded.log->Append(station::RecordLine(record));
  interrupt.Finished();  // the record is in the log (or cannot be): a console's close may end it
  if (!written.ok()) {
    PrintError("cannot write the unit log " + Utf8Of(loaded.logPath) + ": " +
               OsErrorText(written.osError) +
               "; the record is not in the log: " + station::RecordLine(record));
    return ExitCodeFor(Failure::Io);
  }
  // The record's way to the plant's table, waited for a few seconds at most.
  std::optional<records::ForwarderStatus> forwarded;
  if (loaded.records) {
    forwarded = FinishRecords(*loaded.records, interrupt, [&](const std::string& text) {
      if (!options.quiet && !options.json) std::cerr << text << '\n';
    });
    if (!options.quiet && !options.json) std::cerr << RecordsEndText(*forwarded) << '\n';
  }

  Failure failure = result.failure;
  std::string message = DescribeSessionFailure(result, limit, options.simulate.enabled);
  if (!result.ok()) PrintError(message);
  if (dumped && !dumped->ok()) {
    const std::string why =
        "cannot write the report dump '" + Utf8Of(dumped->file) + "': " + dumped->reason.message();
    PrintError(why);
    // A failed download keeps its own outcome; a dump that fails after a good one is the outcome.
    if (failure == Failure::None) {
      failure = dumped->failure;
      message = why;
    }
  }
  if (options.json) {
    nlohmann::ordered_json out =
        SessionJson(result, limit, options.simulate.enabled, loaded.common);
    if (failure != result.failure) {
      // The dump's failure is the outcome: it leads the object as a session's own would.
      nlohmann::ordered_json dumpFailed = {{"outcome", FailureName(failure)},
                                           {"exitCode", ExitCodeFor(failure)},
                                           {"message", message}};
      for (auto it = out.begin(); it != out.end(); ++it) {
        if (!dumpFailed.contains(it.key())) dumpFailed[it.key()] = it.value();
      }
      out = std::move(dumpFailed);
    }
    if (forwarded) out["records"] = RecordsStatusJson(*forwarded);
    std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  } else if (result.ok() && !options.quiet) {
    std::cout << Summary(options, loaded, result);
  }
  return ExitCodeFor(failure);
}

// True when the options ask for several programmers (or rounds of them).
bool IsGangDownload(const DownloadCliOptions& options) {
  return options.all || options.devices.size() > 1 || options.waitCount || options.repeat;
}

// What several programmers at once cannot do, said before the image is loaded.
std::optional<int> RefuseGangUsage(const DownloadCliOptions& options) {
  if (options.dumpReports) {
    return FailEarly(options, true, Failure::Usage,
                     "--dump-reports works with one programmer: give a single --device PATH", {});
  }
  for (std::size_t i = 0; i < options.devices.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (options.devices[i] == options.devices[j]) {
        return FailEarly(options, true, Failure::Usage,
                         "--device " + options.devices[i] + " is given twice", {});
      }
    }
  }
  return std::nullopt;
}

// The verb: one programmer, or the gang; the image, the unit log and the backend loaded once
// for either.
int RunDownloadVerb(const DownloadCliOptions& options) {
  const bool gang = IsGangDownload(options);
  if (gang) {
    if (const auto refused = RefuseGangUsage(options)) return *refused;
  }
  LoadedImage loaded;
  if (const auto failed = LoadDownloadImage(options, gang, loaded)) return *failed;
  return gang ? RunGangDownload(options, loaded) : RunDownload(options, loaded);
}

}  // namespace

void RegisterDownload(CLI::App& app, Context& context) {
  auto options = std::make_shared<DownloadCliOptions>();
  auto* verb = app.add_subcommand(
      "download",
      "Download a HEX image (with its bank siblings) into the programmer, for the given chip "
      "model; Ctrl-C cancels the download");
  AddImageOptions(*verb, options->image,
                  "The HEX file; its bank siblings are FILE with the last character replaced by "
                  "1, 2 and 3");
  CLI::Option* device =
      verb->add_option("--device", options->devices,
                       "The programmer to use when several are attached (a path from "
                       "`tessaline-cli list`); given more than once, all of them at once")
          ->option_text("PATH");
  CLI::Option* all = verb->add_flag(
      "--all", options->all, "Download into every attached programmer at once, one worker each");
  all->excludes(device);
  verb->add_option("--wait-count", options->waitCount,
                   "Wait until N programmers are plugged in, then download into every one "
                   "(implies --all; --wait SECONDS limits the wait)")
      ->check(CLI::Range(1u, 64u))
      ->excludes(device)
      ->option_text("N");
  verb->add_flag("--repeat", options->repeat,
                 "After each round, wait for its programmers to be replaced (unplugged, new ones "
                 "plugged in) and download again, until Ctrl-C");
  AddAckTimeoutOption(*verb, options->timeoutMs);
  verb->add_option("--wait", options->waitSeconds,
                   "Wait up to SECONDS for a programmer to be plugged in (one command per unit "
                   "on a production line); with several, the limit of each wait for them")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // A range check alone lets nan through (every comparison with it is false); an
            // empty text is no number either, not "no limit".
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            return !text.empty() && *end == '\0' && std::isfinite(seconds) && seconds >= 0 &&
                           seconds <= 86400
                       ? ""
                       : "SECONDS must be a number from 0 to 86400, not " +
                             (text.empty() ? "''" : text);
          },
          "SECONDS"))
      ->option_text("SECONDS");
  verb->add_flag("--json", options->json,
                 "Print the outcome as one JSON object; with several programmers, an array of "
                 "one object each, on one line per round");
  verb->add_flag("--quiet", options->quiet, "Print nothing but errors");
  verb->add_flag("--progress", options->progress,
                 "Draw the progress bar even when stderr is not a terminal");
  AddPathOption(*verb, "--dump-reports", options->dumpReports,
                "Write every report sent to the programmer into DIR (made if missing), as "
                "OUT_ReportOutput.txt (raw hex) and OUT_ReportOutputParsed.txt (count and data "
                "bytes), whatever the outcome")
      ->option_text("DIR");
  AddPathOption(*verb, "--log", options->log,
                "Append a record of every programmer loaded (one JSON object per line, written "
                "through to the disk before the outcome is shown), as the station's unit log")
      ->option_text("FILE");
  AddRecordsOption(*verb, options->records,
                   "Send every unit's record to the plant's table tessaline_units: an ODBC "
                   "connection string or data source name (the password is never shown). Each "
                   "record goes to the unit log first (--log FILE, else the station's default "
                   "log), then to the server; the end waits a few seconds at most for it, and "
                   "what still waits goes at the next run with --records");
  AddMadeByOptions(*verb, options->madeBy);
  AddSimulateOptions(*verb, options->simulate);
  verb->callback([&context, options] {
    CheckImageOptions(options->image);
    context.exitCode = RunDownloadVerb(*options);
  });
}

}  // namespace tessaline::cli
