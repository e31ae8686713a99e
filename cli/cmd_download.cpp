// tessaline-cli download: load an image set, find and open the programmer, connect, download the
// image with the chosen chip's device code, close the link, and say how it went.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cli/commands.h"
#include "cli/download_messages.h"
#include "cli/download_options.h"
#include "cli/exit_codes.h"
#include "cli/gang_download.h"
#include "cli/hex_number.h"
#include "cli/image_messages.h"
#include "cli/interrupt_cancel.h"
#include "cli/progress_bar.h"
#include "cli/simulate_options.h"
#include "diag/report_dump.h"
#include "image/chip_model_table.h"
#include "image/image_set.h"
#include "link/discovery.h"
#include "link/report_history.h"
#include "link/wait_for_programmer.h"
#include "protocol/download.h"
#include "protocol/link_commands.h"
#include "protocol/wire_format.h"

namespace tessaline::cli {
namespace {

// What the command prints: errors on stderr as they happen; the outcome as text or as one JSON
// object on stdout at the end.
class Outcome {
 public:
  explicit Outcome(const DownloadCliOptions& options) : options_(options) {
    json_["file"] = options.file;
  }

  nlohmann::ordered_json& json() { return json_; }

  // Run once when the command ends, whatever the outcome, once a programmer is open: writes the
  // report dumps of what was sent.
  std::function<diag::DumpError()> dumpReports;

  void Warn(const std::string& text) const {
    if (!options_.quiet) std::cerr << "tessaline-cli: warning: " << text << '\n';
  }

  int Fail(Failure failure, const std::string& message) {
    std::cerr << "tessaline-cli: error: " << message << '\n';
    return End(failure, message);
  }

  int End(Failure failure, std::string message = {}) {
    if (dumpReports) {
      const diag::DumpError dumped = std::exchange(dumpReports, nullptr)();
      if (!dumped.ok()) {
        const std::string why = "cannot write the report dump '" + dumped.file.string() +
                                "': " + dumped.reason.message();
        std::cerr << "tessaline-cli: error: " << why << '\n';
        // A failed download keeps its own outcome; a dump that fails after a good one is the
        // outcome.
        if (failure == Failure::None) {
          failure = dumped.failure;
          message = why;
        }
      }
    }
    const int code = ExitCodeFor(failure);
    if (options_.json) {
      nlohmann::ordered_json out;
      out["outcome"] = FailureName(failure);
      out["exitCode"] = code;
      if (!message.empty()) out["message"] = message;
      out.update(json_);
      std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << '\n';
    }
    return code;
  }

 private:
  const DownloadCliOptions& options_;
  nlohmann::ordered_json json_;
};

int RunDownload(const DownloadCliOptions& options) {
  Outcome outcome(options);
  // One programmer: the one picked, if any.
  const std::optional<std::string> device =
      options.devices.empty() ? std::nullopt : std::optional(options.devices.front());
  const std::chrono::milliseconds limit{options.timeoutMs};

  const auto chipIndex = image::ChipModelTable::IndexOf(options.chip);
  if (!chipIndex) {
    return outcome.Fail(Failure::Usage, "unknown chip model '" + options.chip +
                                            "': `tessaline-cli chips` lists the models");
  }
  const image::ChipModel model = *image::ChipModelTable::At(*chipIndex);

  image::ImageSet set;
  const image::ImageSetResult& loaded = set.Load(options.file);
  for (const image::LoadLimitCut& cut : loaded.cuts()) outcome.Warn(DescribeLoadLimitCut(cut));
  if (const image::HexError* error = loaded.error()) {
    return outcome.Fail(Failure::Image, DescribeHexError(*error));
  }
  auto& json = outcome.json();
  json["length"] = loaded.length;
  json["crc16"] = loaded.checksum;
  json["model"] = model.modelName;
  json["code"] = model.deviceCode;

  InterruptCancel interrupt;
  const auto backend = BackendFor(options.simulate);
  if (options.waitSeconds) {
    const auto watcher = backend->watch();
    if (!watcher) {
      return outcome.Fail(Failure::NoProgrammer,
                          "cannot follow programmers being plugged in on this system; plug it in "
                          "first and run the command without --wait");
    }
    const auto waitLimit =
        std::chrono::milliseconds(static_cast<long long>(*options.waitSeconds * 1000.0 + 0.5));
    const auto waited =
        link::WaitForProgrammer(*backend, *watcher, waitLimit, device, interrupt.waitable());
    if (waited == link::WaitOutcome::Cancelled) {
      return outcome.Fail(Failure::Cancelled, "cancelled while waiting for a programmer");
    }
  }

  link::ConnectResult connected = link::ConnectDevice(*backend, device);
  if (connected.status != link::ConnectStatus::Opened) {
    std::string message = DescribeConnectFailure(connected, device, options.simulate.enabled);
    if (options.waitSeconds && connected.status == link::ConnectStatus::NoProgrammer) {
      message = "no programmer plugged in within " +
                DescribeLimit(std::chrono::milliseconds(
                    static_cast<long long>(*options.waitSeconds * 1000.0))) +
                ": check the cable and `lsusb -d 10c4:8468`";
    }
    return outcome.Fail(connected.failure(), message);
  }
  link::Programmer& programmer = *connected.programmer;
  json["programmer"] = programmer.info().path;
  if (options.dumpReports) {
    outcome.dumpReports = [&programmer, dir = std::filesystem::path(*options.dumpReports)] {
      return diag::WriteOutDumps(programmer.OutReports(), dir);
    };
  }

  if (interrupt.interrupted())
    return outcome.Fail(Failure::Cancelled, "cancelled before the connect command");
  const protocol::CommandResult connect = protocol::Connect(programmer, limit);
  if (!connect.ok()) {
    return outcome.Fail(connect.failure, DescribeCommandFailure("connect", connect, limit));
  }

  const bool drawBar =
      options.progress || (!options.quiet && !options.json && ::isatty(STDERR_FILENO));
  ProgressBar bar(stderr);
  protocol::DownloadOptions download;
  download.ackLimit = limit;
  download.cancel = interrupt.token();
  if (drawBar) download.onProgress = [&bar](const protocol::DownloadProgress& p) { bar.Draw(p); };
  const protocol::DownloadResult result = protocol::Download(programmer, set, *chipIndex, download);
  bar.Finish();

  json["blocks"] = result.blocksTotal;
  json["blocksDone"] = result.blocksDone;
  json["seconds"] = std::chrono::duration<double>(result.elapsed).count();

  // The link is closed whatever happened, unless the programmer is gone.
  protocol::CommandResult closed;
  if (result.failure != Failure::DeviceGone && !programmer.Gone()) {
    closed = protocol::Close(programmer, limit);
  }
  if (!result.ok()) {
    if (result.failedAt) json["failedStep"] = StepJson(*result.failedAt);
    return outcome.Fail(result.failure, DescribeDownloadFailure(result, limit));
  }
  if (!closed.ok()) {
    return outcome.Fail(closed.failure, "the image was downloaded, but " +
                                            DescribeCommandFailure("close", closed, limit));
  }

  const double seconds = std::chrono::duration<double>(result.elapsed).count();
  const double rate = seconds > 0 ? loaded.length / seconds : 0.0;
  json["bytesPerSecond"] = rate;
  if (!options.json && !options.quiet) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "file        %s\n"
                  "length      %s (%u bytes)\n"
                  "crc16       %s\n"
                  "model       %.*s (code %s)\n"
                  "programmer  %s\n"
                  "blocks      %u (%llu bytes sent)\n"
                  "time        %.*f %s (%.1f KiB/s)\n"
                  "download complete\n",
                  options.file.c_str(), Hex(loaded.length, 5).c_str(), loaded.length,
                  Hex(loaded.checksum, 4).c_str(), static_cast<int>(model.modelName.size()),
                  model.modelName.data(), Hex(model.deviceCode, 2).c_str(),
                  programmer.info().path.c_str(), result.blocksTotal,
                  static_cast<unsigned long long>(protocol::BytesSent(loaded.length)),
                  seconds < 1 ? 1 : 3, seconds < 1 ? seconds * 1e3 : seconds,
                  seconds < 1 ? "ms" : "s", rate / 1024.0);
    std::cout << text;
  }
  return outcome.End(Failure::None);
}

}  // namespace

void RegisterDownload(CLI::App& app, Context& context) {
  auto options = std::make_shared<DownloadCliOptions>();
  auto* verb = app.add_subcommand(
      "download",
      "Download a HEX image (with its bank siblings) into the programmer, for the given chip "
      "model; Ctrl-C cancels the download");
  verb->add_option("FILE", options->file,
                   "The HEX file; its bank siblings are FILE with the last character replaced "
                   "by 1, 2 and 3")
      ->required();
  verb->add_option("--chip", options->chip,
                   "The chip model, e.g. C8051F320 (`tessaline-cli chips` lists them)")
      ->required();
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
  verb->add_option("--timeout", options->timeoutMs,
                   "How long to wait for each acknowledgement, in milliseconds")
      ->check(CLI::Range(1u, 3'600'000u))
      ->default_val(5000u)
      ->option_text("MS (default 5000)");
  verb->add_option("--wait", options->waitSeconds,
                   "Wait up to SECONDS for a programmer to be plugged in (one command per unit "
                   "on a production line); with several, the limit of each wait for them")
      ->check(CLI::Range(0.0, 86400.0))
      ->option_text("SECONDS");
  verb->add_flag("--json", options->json,
                 "Print the outcome as one JSON object; with several programmers, an array of "
                 "one object each, on one line per round");
  verb->add_flag("--quiet", options->quiet, "Print nothing but errors");
  verb->add_flag("--progress", options->progress,
                 "Draw the progress bar even when stderr is not a terminal");
  verb->add_option("--dump-reports", options->dumpReports,
                   "Write every report sent to the programmer into DIR (made if missing), as "
                   "OUT_ReportOutput.txt (raw hex) and OUT_ReportOutputParsed.txt (count and data "
                   "bytes), whatever the outcome")
      ->option_text("DIR");
  AddSimulateOptions(*verb, options->simulate);
  verb->callback([&context, options] {
    context.exitCode = IsGangDownload(*options) ? RunGangDownload(*options) : RunDownload(*options);
  });
}

}  // namespace tessaline::cli
