// tessaline-cli download --all / --device A --device B ...: the same image into several
// programmers at once, one worker each, in rounds when a production line feeds them: the
// station's engine in rounds, with the station's live lines and unit records.

#include "cli/gang_download.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <stop_token>

#include "cli/download_common.h"
#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/gang_report.h"
#include "cli/image_messages.h"
#include "cli/interrupt_cancel.h"
#include "cli/platform.h"
#include "cli/records_status.h"
#include "cli/station_display.h"
#include "cli/stderr_lines.h"
#include "core/os_error_text.h"
#include "core/printable_text.h"
#include "core/utf8_path.h"
#include "station/station.h"

namespace tessaline::cli {
namespace {

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The status line of a wait: redrawn in place on a terminal, a line per change otherwise.
class WaitLine {
 public:
  WaitLine(bool show, bool terminal) : show_(show), terminal_(terminal) {}
  ~WaitLine() { End(); }
  void Show(const std::string& words) {
    if (!show_ || words == last_) return;
    last_ = words;
    const std::string text = PrintableText(words);  // it names the programmers' paths
    if (terminal_) {
      std::cerr << "\r\x1b[2K" << text.substr(0, StderrColumns() - 1) << std::flush;
      open_ = true;
    } else {
      std::cerr << text << '\n';
    }
  }
  void End() {
    if (open_) std::cerr << "\r\x1b[2K" << std::flush;
    open_ = false;
  }

 private:
  const bool show_, terminal_;
  bool open_ = false;
  std::string last_;
};

// A gang download from its first round to its last: the production line's engine
// (station/station.h) run in rounds, told what happens as the station's front end is.
class GangCommand final : public station::StationObserver {
 public:
  GangCommand(const DownloadCliOptions& options, const LoadedImage& loaded,
              link::HidBackend& backend, station::UnitLog& log)
      : options_(options),
        loaded_(loaded),
        backend_(backend),
        log_(log),
        limit_(options.timeoutMs),
        terminal_(StderrTakesControlSequences()),
        chatty_(!options.quiet && !options.json),
        waitLine_(!options.quiet, terminal_) {}

  int Run() {
    station::RoundOptions rounds;
    rounds.ports = options_.devices;
    if (options_.waitCount) rounds.count = *options_.waitCount;
    rounds.waitForFirst = options_.waitCount || options_.waitSeconds;
    rounds.waitLimit = WaitLimit(options_);
    rounds.rounds = options_.repeat ? 0 : 1;
    station::StationOptions run;
    run.ackLimit = limit_;
    run.abandon = interrupt_.abandonToken();
    run.observer = this;
    run.describe = [this](const station::UnitRun& unit) {
      return DescribeSessionFailure(unit, limit_, options_.simulate.enabled);
    };
    run.rounds = std::move(rounds);
    run.madeBy = options_.madeBy;
    // Ctrl-C, or output that no longer arrives (nobody would learn how the next round went).
    const std::stop_callback onInterrupt(interrupt_.token(), [this] { end_.request_stop(); });
    const station::StationResult result =
        station::RunStation(backend_, *loaded_.set, log_, run, end_.get_token());
    interrupt_.Finished();  // every unit's record is in the log
    waitLine_.End();
    display_.reset();
    const int code = Ended(result);
    // The last records' way to the plant's table, waited for a few seconds at most.
    if (loaded_.records) {
      const records::ForwarderStatus forwarded =
          FinishRecords(*loaded_.records, interrupt_, [this](const std::string& text) {
            if (!options_.quiet) std::cerr << text << '\n';
          });
      if (!options_.quiet) std::cerr << RecordsEndText(forwarded) << '\n';
    }
    return code;
  }

  void RoundWaiting(const station::RoundLook& look) override { waitLine_.Show(DescribeWait(look)); }

  void RoundStarted(unsigned round, const std::vector<link::DeviceInfo>& /*units*/) override {
    waitLine_.End();
    if (options_.repeat && chatty_) std::cout << "round " << round << '\n' << std::flush;
    if (options_.progress || (chatty_ && terminal_)) {
      display_.emplace(stderr, true, StderrColumns(), /*counters=*/false);
    }
  }

  void SlotChanged(std::size_t slot, const station::SlotView& view) override {
    if (display_) display_->SlotChanged(slot, view);
  }

  void RoundEnded(unsigned round, const std::vector<station::UnitRun>& runs) override {
    display_.reset();
    Report(runs);
    if (!options_.repeat || interrupt_.interrupted()) return;
    if (!std::cout.good()) {
      end_.request_stop();
      return;
    }
    if (!options_.quiet) {
      std::cerr << "round " << round << " done: replace the programmers for the next round\n";
    }
  }

  void UnitNotLogged(const station::UnitRecord& record, OsError osError) override {
    PrintError("not in the log (" + OsErrorText(osError) + "): " + station::RecordLine(record));
  }

 private:
  // What a wait still misses, in words.
  std::string DescribeWait(const station::RoundLook& look) const {
    std::string text;
    if (options_.devices.empty()) {
      text = "waiting for " + Plural(look.want, "programmer", "programmers") + ": " +
             std::to_string(look.fresh.size()) + " ready";
    } else {
      std::string missing;
      for (const std::string& path : options_.devices) {
        const bool ready = std::any_of(look.fresh.begin(), look.fresh.end(),
                                       [&](const link::DeviceInfo& d) { return d.path == path; });
        if (!ready) missing += (missing.empty() ? "" : ", ") + path;
      }
      text = "waiting for " + missing;
    }
    if (!look.spent.empty()) {
      std::string spent;
      for (const std::string& path : look.spent) spent += (spent.empty() ? "" : ", ") + path;
      text += "; to be replaced: " + spent;
    }
    return text + " (Ctrl-C ends)";
  }

  // The exit code once the rounds are over. A round after the first that does not come is a
  // failure of its own (unless Ctrl-C ended the wait: the way to end --repeat); the exit code
  // stays that of the first round that had a failure.
  int Ended(const station::StationResult& result) {
    std::optional<std::pair<Failure, std::string>> missed;
    switch (result.end) {
      case station::StationEnd::RoundsDone:
      case station::StationEnd::UnitLimit:
      case station::StationEnd::OutputFailed:  // the rounds' output is checked after each round
        break;
      case station::StationEnd::Stopped:
        if (result.rounds == 0) {
          missed.emplace(Failure::Cancelled, "cancelled while waiting for programmers");
        }
        break;
      case station::StationEnd::NoneAttached:
        missed.emplace(Failure::NoProgrammer,
                       "no programmer (USB 10c4:8468) attached: plug them in, or let the command "
                       "wait for them with --wait-count N");
        break;
      case station::StationEnd::NoWatcher:
        missed.emplace(Failure::NoProgrammer,
                       "cannot follow programmers being plugged in on this system; plug them in "
                       "first and run the command without --wait, --wait-count and --repeat");
        break;
      case station::StationEnd::WaitFailed:
        missed.emplace(Failure::Io, DescribeWaitFailure(result.osError));
        break;
      case station::StationEnd::WaitTimedOut: {
        const std::string missing = DescribeWait(result.lastLook);
        missed.emplace(Failure::NoProgrammer, "the programmers were not ready within " +
                                                  DescribeLimit(WaitLimit(options_)) + " (" +
                                                  missing.substr(0, missing.find(" (Ctrl-C")) +
                                                  ")");
        break;
      }
      case station::StationEnd::LogFailed:
        missed.emplace(Failure::Io,
                       "cannot write the unit log " + Utf8Of(loaded_.logPath) + ": " +
                           OsErrorText(result.osError) + "; the download stopped. " +
                           std::to_string(result.notLogged.size()) +
                           (result.notLogged.size() == 1 ? " record is" : " records are") +
                           " not in the log: they are shown above");
        break;
    }
    if (missed) {
      if (result.rounds == 0) {
        return FailEarly(options_, loaded_.gang, missed->first, missed->second, loaded_.common);
      }
      PrintError(missed->second);
      return exitCode_.value_or(ExitCodeFor(missed->first));
    }
    return exitCode_.value_or(kExitOk);
  }

  // The round's table or JSON line, its errors, and the exit code of its first failure.
  void Report(const std::vector<protocol::SessionResult>& results) {
    const bool simulated = options_.simulate.enabled;
    if (options_.json) {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (const auto& r : results)
        array.push_back(SessionJson(r, limit_, simulated, loaded_.common));
      std::cout << array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << '\n'
                << std::flush;
    } else if (!options_.quiet) {
      std::cout << GangSummary(results, limit_, simulated) << std::flush;
    }
    const std::size_t first = FirstFailed(results);
    if (first == results.size()) return;
    if (options_.quiet) {
      for (const auto& r : results) {
        if (!r.ok()) {
          PrintError(r.path.value_or(r.device.path) + ": " +
                     DescribeSessionFailure(r, limit_, simulated));
        }
      }
    } else {
      const std::size_t failed = static_cast<std::size_t>(
          std::count_if(results.begin(), results.end(), [](const auto& r) { return !r.ok(); }));
      PrintError(std::to_string(failed) + " of " +
                 Plural(results.size(), "programmer", "programmers") +
                 " failed, the first in the list " + results[first].path.value_or("") + " (" +
                 std::string(FailureName(results[first].failure)) + ")");
    }
    if (!exitCode_) exitCode_ = ExitCodeFor(results[first].failure);
  }

  const DownloadCliOptions& options_;
  const LoadedImage& loaded_;
  link::HidBackend& backend_;
  station::UnitLog& log_;
  const std::chrono::milliseconds limit_;
  const bool terminal_;
  const bool chatty_;
  InterruptCancel interrupt_;
  std::stop_source end_;  // ends the rounds
  WaitLine waitLine_;
  std::optional<StationDisplay> display_;  // the round's live lines
  std::optional<int> exitCode_;            // of the first round that had a failure
};

}  // namespace

int RunGangDownload(const DownloadCliOptions& options, const LoadedImage& loaded) {
  return GangCommand(options, loaded, *loaded.backend, *loaded.log).Run();
}

}  // namespace tessaline::cli
