// tessaline-cli download --all / --device A --device B ...: the same image into several
// programmers at once, one worker each, in rounds when a production line feeds them.

#include "cli/gang_download.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/gang_display.h"
#include "cli/gang_report.h"
#include "cli/image_messages.h"
#include "cli/interrupt_cancel.h"
#include "image/chip_model_table.h"
#include "image/image_set.h"
#include "protocol/gang.h"
#include "protocol/gang_roster.h"

namespace tessaline::cli {
namespace {

void Error(const std::string& text) { std::cerr << "tessaline-cli: error: " << text << '\n'; }

// A failure before any programmer was reached: stderr, and with --json one object as a single
// download prints it.
int FailEarly(const DownloadCliOptions& options, Failure failure, const std::string& message) {
  Error(message);
  const int code = ExitCodeFor(failure);
  if (options.json) {
    nlohmann::ordered_json out;
    out["outcome"] = FailureName(failure);
    out["exitCode"] = code;
    out["message"] = message;
    out["file"] = options.file;
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  }
  return code;
}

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
                     "--dump-reports works with one programmer: give a single --device PATH");
  }
  for (std::size_t i = 0; i < options.devices.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (options.devices[i] == options.devices[j]) {
        return FailEarly(options, Failure::Usage,
                         "--device " + options.devices[i] + " is given twice");
      }
    }
  }
  const auto chipIndex = image::ChipModelTable::IndexOf(options.chip);
  if (!chipIndex) {
    return FailEarly(
        options, Failure::Usage,
        "unknown chip model '" + options.chip + "': `tessaline-cli chips` lists the models");
  }
  const image::ChipModel model = *image::ChipModelTable::At(*chipIndex);

  image::ImageSet set;
  const image::ImageSetResult& loaded = set.Load(options.file);
  for (const image::LoadLimitCut& cut : loaded.cuts()) {
    if (!options.quiet)
      std::cerr << "tessaline-cli: warning: " << DescribeLoadLimitCut(cut) << '\n';
  }
  if (const image::HexError* error = loaded.error()) {
    return FailEarly(options, Failure::Image, DescribeHexError(*error));
  }
  const protocol::GangImage image{set.image().bytes, set.image().length, model.deviceCode};
  nlohmann::ordered_json common;
  common["file"] = options.file;
  common["length"] = loaded.length;
  common["crc"] = loaded.checksum;
  common["model"] = model.modelName;
  common["code"] = model.deviceCode;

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
                       "first and run the command without --wait, --wait-count and --repeat");
    }
  }
  const std::chrono::milliseconds waitLimit =
      options.waitSeconds
          ? std::chrono::milliseconds(static_cast<long long>(*options.waitSeconds * 1000.0 + 0.5))
          : protocol::kWaitWithoutLimit;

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
                           "command wait for them with --wait-count N");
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
          *backend, *watcher, roster, want, waitLimit, interrupt.waitable(),
          [&](const protocol::RosterLook& look) { line.Show(DescribeWait(want, look)); });
      line.End();
      if (waited.outcome == protocol::GangWaitOutcome::Cancelled) {
        if (round > 1) break;  // the way to end --repeat
        return FailEarly(options, Failure::Cancelled, "cancelled while waiting for programmers");
      }
      if (waited.outcome == protocol::GangWaitOutcome::TimedOut) {
        const std::string missing = DescribeWait(want, waited.last);
        const std::string text = "the programmers were not ready within " +
                                 DescribeLimit(waitLimit) + " (" +
                                 missing.substr(0, missing.find(" (Ctrl-C")) + ")";
        if (round > 1) {
          Error(text);
          break;
        }
        return FailEarly(options, Failure::NoProgrammer, text);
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
    gang.ackLimit = limit;
    gang.cancel = interrupt.token();
    if (display) {
      gang.onProgress = [&](std::size_t member, const protocol::GangProgress& p) {
        display->Update(member, p);
      };
    }
    const std::vector<protocol::GangMemberResult> results =
        protocol::RunGang(*backend, paths, image, gang);
    if (display) display->Finish();

    const std::size_t first = protocol::FirstFailed(results);
    if (options.json) {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (const auto& r : results) {
        array.push_back(MemberJson(r, limit, options.simulate.enabled, common));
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
            Error(r.path + ": " + DescribeMemberFailure(r, limit, options.simulate.enabled));
          }
        }
      } else {
        const std::size_t failed = static_cast<std::size_t>(
            std::count_if(results.begin(), results.end(), [](const auto& r) { return !r.ok(); }));
        Error(std::to_string(failed) + " of " +
              Plural(results.size(), "programmer", "programmers") +
              " failed, the first in the list " + results[first].path + " (" +
              std::string(FailureName(results[first].failure)) + ")");
      }
      if (!exitCode) exitCode = ExitCodeFor(results[first].failure);
    }

    if (!options.repeat || interrupt.interrupted()) break;
    if (!options.quiet) {
      std::cerr << "round " << round << " done: replace the programmers for the next round\n";
    }
  }
  return exitCode.value_or(kExitOk);
}

}  // namespace tessaline::cli
