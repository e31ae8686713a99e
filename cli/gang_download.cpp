// tessaline-cli download --all / --device A --device B ...: the same image into several
// programmers at once, one worker each, in rounds when a production line feeds them.

#include "cli/gang_download.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/download_common.h"
#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/gang_display.h"
#include "cli/gang_report.h"
#include "cli/image_messages.h"
#include "cli/interrupt_cancel.h"
#include "cli/platform.h"
#include "cli/stderr_lines.h"
#include "core/printable_text.h"
#include "protocol/gang.h"
#include "protocol/gang_roster.h"

namespace tessaline::cli {
namespace {

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What a wait still misses, in words.
std::string DescribeWait(const protocol::GangWant& want, const protocol::RosterLook& look) {
  std::string text;
  if (want.paths.empty()) {
    text = "waiting for " + Plural(want.count, "programmer", "programmers") + ": " +
           std::to_string(look.fresh.size()) + " ready";
  } else {
    std::string missing;
    for (const std::string& path : want.paths) {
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

// A gang download from its first round to its last.
class GangCommand {
 public:
  GangCommand(const DownloadCliOptions& options, const LoadedImage& loaded,
              link::HidBackend& backend, link::DeviceWatcher* watcher)
      : options_(options),
        loaded_(loaded),
        backend_(backend),
        watcher_(watcher),
        limit_(options.timeoutMs),
        terminal_(StderrTakesControlSequences()),
        chatty_(!options.quiet && !options.json) {}

  int Run() {
    for (unsigned round = 1;; ++round) {
      std::vector<link::DeviceInfo> programmers;
      if (const std::optional<int> ended = TakeRound(round, programmers)) return *ended;
      lastRoundSize_ = programmers.size();
      RunRound(round, programmers);
      if (!options_.repeat || interrupt_.interrupted()) break;
      // Output that no longer arrives ends the rounds: nobody would learn how the next went.
      if (!std::cout.good()) break;
      if (!options_.quiet) {
        std::cerr << "round " << round << " done: replace the programmers for the next round\n";
      }
    }
    return exitCode_.value_or(kExitOk);
  }

 private:
  // Who takes part in `round`, waiting for them when asked to; the exit code when the command
  // ends here instead.
  std::optional<int> TakeRound(unsigned round, std::vector<link::DeviceInfo>& programmers) {
    const bool waitNow = round > 1 || options_.waitCount || options_.waitSeconds;
    std::vector<std::string> paths;
    std::vector<link::DeviceInfo> attached;
    if (!waitNow) {
      attached = backend_.enumerate();
      if (options_.devices.empty()) {
        for (const link::DeviceInfo& d : attached) paths.push_back(d.path);
        if (paths.empty()) {
          return FailEarly(options_, Failure::NoProgrammer,
                           "no programmer (USB 10c4:8468) attached: plug them in, or let the "
                           "command wait for them with --wait-count N",
                           loaded_.common);
        }
      } else {
        paths = options_.devices;
      }
      roster_.MarkSpent(paths);
    } else {
      protocol::GangWant want;
      want.paths = options_.devices;
      want.count = options_.waitCount.value_or(round > 1 ? lastRoundSize_ : 1);
      const std::chrono::milliseconds waitLimit = WaitLimit(options_);
      WaitLine line(!options_.quiet, terminal_);
      const protocol::GangWaitResult waited = protocol::WaitForGang(
          backend_, *watcher_, roster_, want, waitLimit, interrupt_.token(),
          [&](const protocol::RosterLook& look) { line.Show(DescribeWait(want, look)); });
      line.End();
      // A round after the first that does not come is a failure of its own (unless Ctrl-C
      // ended the wait: the way to end --repeat); the exit code stays that of the first round
      // that had a failure.
      std::optional<std::pair<Failure, std::string>> missed;
      switch (waited.outcome) {
        case link::WaitOutcome::Ready:
          break;
        case link::WaitOutcome::Cancelled:
          if (round > 1) return exitCode_.value_or(kExitOk);
          missed.emplace(Failure::Cancelled, "cancelled while waiting for programmers");
          break;
        case link::WaitOutcome::Failed:
          missed.emplace(Failure::Io, DescribeWaitFailure(waited.osError));
          break;
        case link::WaitOutcome::TimedOut: {
          const std::string missing = DescribeWait(want, waited.last);
          missed.emplace(Failure::NoProgrammer,
                         "the programmers were not ready within " + DescribeLimit(waitLimit) +
                             " (" + missing.substr(0, missing.find(" (Ctrl-C")) + ")");
          break;
        }
      }
      if (missed) {
        if (round == 1) return FailEarly(options_, missed->first, missed->second, loaded_.common);
        PrintError(missed->second);
        return exitCode_.value_or(ExitCodeFor(missed->first));
      }
      paths = waited.paths;
      attached = waited.last.fresh;
    }
    for (const std::string& path : paths) {
      const auto it = std::find_if(attached.begin(), attached.end(),
                                   [&](const link::DeviceInfo& d) { return d.path == path; });
      programmers.push_back(it != attached.end() ? *it : link::DeviceInfo{path, "", "", true});
    }
    return std::nullopt;
  }

  void RunRound(unsigned round, const std::vector<link::DeviceInfo>& programmers) {
    if (options_.repeat && chatty_) std::cout << "round " << round << '\n' << std::flush;
    std::optional<GangDisplay> display;
    if (options_.progress || (chatty_ && terminal_)) {
      display.emplace(stderr, programmers, StderrColumns());
    }
    protocol::GangOptions gang;
    if (display) {
      gang.onProgress = [&](std::size_t member, const protocol::SessionProgress& p) {
        display->Update(member, p);
      };
    }
    std::vector<std::optional<std::string>> members;
    for (const link::DeviceInfo& p : programmers) members.emplace_back(p.path);
    const std::vector<protocol::SessionResult> results =
        RunSessions(backend_, members, loaded_, options_, interrupt_, std::move(gang));
    if (display) display->Finish();
    Report(results);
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
    const std::size_t first = protocol::FirstFailed(results);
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
  link::DeviceWatcher* watcher_;
  const std::chrono::milliseconds limit_;
  const bool terminal_;
  const bool chatty_;
  InterruptCancel interrupt_;
  protocol::GangRoster roster_;
  std::optional<int> exitCode_;  // of the first round that had a failure
  std::size_t lastRoundSize_ = 0;
};

}  // namespace

bool IsGangDownload(const DownloadCliOptions& options) {
  return options.all || options.devices.size() > 1 || options.waitCount || options.repeat;
}

int RunGangDownload(const DownloadCliOptions& options) {
  if (options.dumpReports) {
    return FailEarly(options, Failure::Usage,
                     "--dump-reports works with one programmer: give a single --device PATH", {});
  }
  for (std::size_t i = 0; i < options.devices.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (options.devices[i] == options.devices[j]) {
        return FailEarly(options, Failure::Usage,
                         "--device " + options.devices[i] + " is given twice", {});
      }
    }
  }
  LoadedImage loaded;
  if (const auto failed = LoadDownloadImage(options, loaded)) return *failed;

  const auto backend = BackendFor(options.simulate);
  // The watcher comes before the first look, so that no removal of a programmer of this round
  // is missed when the next one is prepared.
  std::unique_ptr<link::DeviceWatcher> watcher;
  if (options.waitCount || options.waitSeconds || options.repeat) {
    watcher = backend->watch();
    if (!watcher) {
      return FailEarly(options, Failure::NoProgrammer,
                       "cannot follow programmers being plugged in on this system; plug them in "
                       "first and run the command without --wait, --wait-count and --repeat",
                       loaded.common);
    }
  }
  return GangCommand(options, loaded, *backend, watcher.get()).Run();
}

}  // namespace tessaline::cli
