// tessaline-cli download --all / --device A --device B ...: the same image into several
// programmers at once, one worker each, in rounds when a production line feeds them.

#include "cli/gang_download.h"

#include <unistd.h>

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
#include "protocol/gang.h"
#include "protocol/gang_roster.h"

namespace tessaline::cli {
namespace {

void Error(const std::string& text) { std::cerr << "tessaline-cli: error: " << text << '\n'; }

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
  void Show(const std::string& text) {
    if (!show_ || text == last_) return;
    last_ = text;
    if (terminal_) {
      std::cerr << "\r\x1b[2K" << text.substr(0, TerminalColumns(STDERR_FILENO) - 1) << std::flush;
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

}  // namespace

bool IsGangDownload(const DownloadCliOptions& options) {
  return options.all || options.devices.size() > 1 || options.waitCount || options.repeat;
}

int RunGangDownload(const DownloadCliOptions& options) {
  const std::chrono::milliseconds limit{options.timeoutMs};
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  const bool chatty = !options.quiet && !options.json;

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

  InterruptCancel interrupt;
  const auto backend = BackendFor(options.simulate);
  // The watcher comes before the first look, so that no removal of a programmer of this round
  // is missed when the next one is prepared.
  const bool waits = options.waitCount || options.waitSeconds || options.repeat;
  std::unique_ptr<link::DeviceWatcher> watcher;
  if (waits) {
    watcher = backend->watch();
    if (!watcher) {
      return FailEarly(options, Failure::NoProgrammer,
                       "cannot follow programmers being plugged in on this system; plug them in "
                       "first and run the command without --wait, --wait-count and --repeat",
                       loaded.common);
    }
  }
  const std::chrono::milliseconds waitLimit = WaitLimit(options);

  protocol::GangRoster roster;
  std::optional<int> exitCode;  // of the first round that had a failure
  std::size_t lastRoundSize = 0;
  for (unsigned round = 1;; ++round) {
    // Who takes part in this round.
    std::vector<std::string> paths;
    std::vector<link::DeviceInfo> attached;
    const bool waitNow = round > 1 || options.waitCount || options.waitSeconds;
    if (!waitNow) {
      attached = backend->enumerate();
      if (options.devices.empty()) {
        for (const link::DeviceInfo& d : attached) paths.push_back(d.path);
        if (paths.empty()) {
          return FailEarly(options, Failure::NoProgrammer,
                           "no programmer (USB 10c4:8468) attached: plug them in, or let the "
                           "command wait for them with --wait-count N",
                           loaded.common);
        }
      } else {
        paths = options.devices;
      }
      roster.MarkSpent(paths);
    } else {
      protocol::GangWant want;
      want.paths = options.devices;
      want.count = options.waitCount.value_or(round > 1 ? lastRoundSize : 1);
      WaitLine line(!options.quiet, terminal);
      const protocol::GangWaitResult waited = protocol::WaitForGang(
          *backend, *watcher, roster, want, waitLimit, interrupt.token(),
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
          if (round > 1) return exitCode.value_or(kExitOk);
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
        if (round == 1) return FailEarly(options, missed->first, missed->second, loaded.common);
        Error(missed->second);
        return exitCode.value_or(ExitCodeFor(missed->first));
      }
      paths = waited.paths;
      attached = waited.last.fresh;
    }
    lastRoundSize = paths.size();

    std::vector<link::DeviceInfo> programmers;
    for (const std::string& path : paths) {
      const auto it = std::find_if(attached.begin(), attached.end(),
                                   [&](const link::DeviceInfo& d) { return d.path == path; });
      programmers.push_back(it != attached.end() ? *it : link::DeviceInfo{path, "", "", true});
    }

    if (options.repeat && chatty) std::cout << "round " << round << '\n' << std::flush;
    std::optional<GangDisplay> display;
    if (options.progress || (chatty && terminal)) {
      display.emplace(stderr, programmers, TerminalColumns(STDERR_FILENO));
    }
    protocol::GangOptions gang;
    if (display) {
      gang.onProgress = [&](std::size_t member, const protocol::SessionProgress& p) {
        display->Update(member, p);
      };
    }
    const std::vector<std::optional<std::string>> members(paths.begin(), paths.end());
    const std::vector<protocol::SessionResult> results =
        RunSessions(*backend, members, loaded, options, interrupt, std::move(gang));
    if (display) display->Finish();

    const std::size_t first = protocol::FirstFailed(results);
    if (options.json) {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (const auto& r : results) {
        array.push_back(SessionJson(r, limit, options.simulate.enabled, loaded.common));
      }
      std::cout << array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << '\n'
                << std::flush;
    } else if (!options.quiet) {
      std::cout << GangSummary(results, limit, options.simulate.enabled) << std::flush;
    }
    if (first < results.size()) {
      if (options.quiet) {
        for (const auto& r : results) {
          if (!r.ok()) {
            Error(r.path.value_or(r.device.path) + ": " +
                  DescribeSessionFailure(r, limit, options.simulate.enabled));
          }
        }
      } else {
        const std::size_t failed = static_cast<std::size_t>(
            std::count_if(results.begin(), results.end(), [](const auto& r) { return !r.ok(); }));
        Error(std::to_string(failed) + " of " +
              Plural(results.size(), "programmer", "programmers") +
              " failed, the first in the list " + results[first].path.value_or("") + " (" +
              std::string(FailureName(results[first].failure)) + ")");
      }
      if (!exitCode) exitCode = ExitCodeFor(results[first].failure);
    }

    if (!options.repeat || interrupt.interrupted()) break;
    // Output that no longer arrives ends the rounds: nobody would learn how the next went.
    if (!std::cout.good()) break;
    if (!options.quiet) {
      std::cerr << "round " << round << " done: replace the programmers for the next round\n";
    }
  }
  return exitCode.value_or(kExitOk);
}

}  // namespace tessaline::cli
