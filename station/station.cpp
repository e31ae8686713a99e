#include "station/station.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "link/wait.h"
#include "station/host_name.h"
#include "station/local_time.h"

namespace tessaline::station {
namespace {

using Clock = std::chrono::steady_clock;

class Station {
 public:
  Station(link::HidBackend& backend, const StationImage& image, UnitLog& log,
          const StationOptions& options)
      : backend_(backend),
        image_(image),
        unitImage_(image.unitImage()),
        log_(log),
        options_(options),
        slots_(std::clamp<std::size_t>(options.slotCount, 1, kMaxSlots)) {}

  StationResult Run(std::stop_token stop) {
    StationResult result;
    // One round that takes what is attached needs no arrivals: it runs where none can be heard.
    const bool hearsArrivals =
        !options_.rounds || options_.rounds->waitForFirst || options_.rounds->rounds != 1;
    const std::unique_ptr<link::DeviceWatcher> watcher = backend_.watch();
    if (!watcher && hearsArrivals) {
      result.end = StationEnd::NoWatcher;
      return result;
    }
    if (!wake_.waitable().valid()) {
      result.end = StationEnd::WaitFailed;
      result.osError = OsError::Errno(EMFILE);
      return result;
    }
    std::stop_callback onStop(stop, [this] {
      unitsStop_.request_stop();
      wake_.Raise();
    });

    ListAndStartUnits();  // the programmers attached already are loaded as if they had just arrived
    for (;;) {
      bool freed = false;
      {
        std::lock_guard lock(mutex_);
        freed = ReapLocked();
        if (roundOpen_ && inFlight_ == 0) EndRoundLocked();
        if (!stopping_) {
          if (stop.stop_requested()) {
            StopLocked(StationEnd::Stopped);
          } else if (logFailed_) {
            StopLocked(StationEnd::LogFailed);
          } else if (outputFailed_) {
            StopLocked(StationEnd::OutputFailed);
          } else if (options_.units && counters_.loaded >= *options_.units) {
            StopLocked(StationEnd::UnitLimit);
          }
        }
        if (stopping_ && inFlight_ == 0) break;
      }
      if (freed && !stopping_) ListAndStartUnits();

      const link::Waitable objects[] = {wake_.waitable(),
                                        watcher ? watcher->waitable() : link::Waitable{}};
      const link::WaitAnyResult waited = link::WaitAny(objects, WaitLimit());
      if (waited.outcome == link::WaitAnyOutcome::TimedOut) {
        std::lock_guard lock(mutex_);
        if (!stopping_ && !roundOpen_ && waitUntil_ && Clock::now() >= *waitUntil_) {
          StopLocked(StationEnd::WaitTimedOut);
        }
        continue;
      }
      if (waited.outcome == link::WaitAnyOutcome::Failed) {
        std::lock_guard lock(mutex_);
        if (!stopping_) StopLocked(StationEnd::WaitFailed);
        osError_ = waited.osError;
        break;
      }
      wake_.Clear();
      const std::vector<link::DeviceEvent> events =
          watcher ? watcher->takeEvents() : std::vector<link::DeviceEvent>{};
      if (!events.empty()) {
        ApplyRemovals(events);
        if (!stopping_) ListAndStartUnits();
      }
    }

    // Only a failed wait leaves workers running here: they were cancelled, and end soon.
    for (Slot& slot : slots_) {
      if (slot.worker.joinable()) slot.worker.join();
    }
    const OsError logError = [&] {
      std::lock_guard logLock(logMutex_);
      return logOsError_;
    }();
    std::lock_guard lock(mutex_);
    ReapLocked();
    result.end = end_;
    result.counters = counters_;
    result.firstFailure = firstFailure_;
    result.osError = end_ == StationEnd::LogFailed ? logError : osError_;
    result.logGone = end_ == StationEnd::LogFailed && logGone_;
    result.notLogged = notLogged_;
    result.rounds = round_;
    result.lastLook = lastLook_;
    return result;
  }

 private:
  struct Slot {
    SlotView view;
    std::string holder;  // the programmer in it, loading or done; "" when the slot is free
    std::jthread worker;
  };
  enum class PathState : std::uint8_t {
    Busy,         // a unit runs on it
    BusyRemoved,  // a unit runs on it, and its removal came: free once the unit ends
    Spent,        // its unit ended; it stays spent until it is removed
  };
  struct PathEntry {
    PathState state;
    std::size_t slot;
  };

  void Notify(std::size_t slot) {
    if (options_.observer) options_.observer->SlotChanged(slot, slots_[slot].view);
  }

  void StopLocked(StationEnd end) {
    stopping_ = true;
    end_ = end;
    if (end != StationEnd::UnitLimit) unitsStop_.request_stop();
  }

  bool MayStartLocked() const {
    if (stopping_) return false;
    return !options_.units || counters_.loaded + inFlight_ < *options_.units;
  }

  // The slot the programmer at `path` goes into: the one it was in last, else one never used,
  // else any free one.
  std::optional<std::size_t> FreeSlotLocked(const std::string& path) const {
    std::optional<std::size_t> unused, free;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].holder.empty()) continue;
      if (slots_[i].view.path == path) return i;
      if (slots_[i].view.path.empty() && !unused) unused = i;
      if (!free) free = i;
    }
    return unused ? unused : free;
  }

  // The programmer at `path` was removed: its slot is free, and still shows its last unit. (In
  // rounds, a later round may have given the slot to another programmer already.)
  void ReleaseLocked(std::size_t slot, const std::string& path) {
    Slot& s = slots_[slot];
    if (s.holder != path) return;
    s.holder.clear();
    s.view.present = false;
    Notify(slot);
  }

  // Lists the attached programmers and starts a unit on each new one while slots and the limit
  // allow; in rounds, starts the next round once its programmers are there.
  void ListAndStartUnits() {
    const bool changed = !imageChangeTold_ && image_.ChangedOnDisk();
    const std::vector<link::DeviceInfo> attached = backend_.enumerate();
    std::lock_guard lock(mutex_);
    if (changed) {
      imageChangeTold_ = true;
      if (options_.observer) options_.observer->ImageChanged();
    }
    // A spent programmer no longer attached was removed, whatever the events said.
    for (auto it = paths_.begin(); it != paths_.end();) {
      const bool there =
          std::any_of(attached.begin(), attached.end(),
                      [&](const link::DeviceInfo& d) { return d.path == it->first; });
      if (it->second.state == PathState::Spent && !there) {
        ReleaseLocked(it->second.slot, it->first);
        it = paths_.erase(it);
      } else {
        ++it;
      }
    }
    if (options_.rounds) {
      StartRoundIfReadyLocked(attached);
      return;
    }
    for (const link::DeviceInfo& device : attached) {
      if (paths_.contains(device.path)) continue;
      if (!MayStartLocked()) return;
      const std::optional<std::size_t> slot = FreeSlotLocked(device.path);
      if (!slot) return;
      StartLocked(*slot, device);
    }
  }

  void ApplyRemovals(const std::vector<link::DeviceEvent>& events) {
    std::lock_guard lock(mutex_);
    for (const link::DeviceEvent& event : events) {
      if (event.kind != link::DeviceEventKind::Removal) continue;
      const auto it = paths_.find(event.path);
      if (it == paths_.end()) continue;
      if (it->second.state == PathState::Spent) {
        ReleaseLocked(it->second.slot, it->first);
        paths_.erase(it);
      } else {
        it->second.state = PathState::BusyRemoved;
      }
    }
  }

  // Rounds: the next round begins when the previous one has ended and its programmers are here.
  void StartRoundIfReadyLocked(const std::vector<link::DeviceInfo>& attached) {
    if (roundOpen_ || stopping_) return;
    const RoundOptions& rounds = *options_.rounds;
    RoundLook look;
    look.round = round_ + 1;
    for (const link::DeviceInfo& device : attached) {
      const auto it = paths_.find(device.path);
      if (it == paths_.end()) {
        look.fresh.push_back(device);
      } else if (it->second.state == PathState::Spent) {
        look.spent.push_back(device.path);
      }
    }
    const auto freshAt = [&](const std::string& path) {
      return std::find_if(look.fresh.begin(), look.fresh.end(),
                          [&](const link::DeviceInfo& d) { return d.path == path; });
    };
    // The ports in order, as found (or by their path alone: their sessions find them missing).
    const auto portsAsFound = [&] {
      std::vector<link::DeviceInfo> units;
      for (const std::string& port : rounds.ports) {
        const auto it = freshAt(port);
        units.push_back(it != look.fresh.end() ? *it : link::DeviceInfo{port, "", "", true});
      }
      return units;
    };

    if (round_ == 0 && !rounds.waitForFirst) {
      if (!rounds.ports.empty()) return StartRoundLocked(portsAsFound());
      if (look.fresh.empty()) return StopLocked(StationEnd::NoneAttached);
      return StartRoundLocked(look.fresh);
    }
    bool ready = false;
    if (rounds.ports.empty()) {
      look.want = rounds.count.value_or(round_ == 0 ? 1 : lastRoundSize_);
      ready = look.fresh.size() >= look.want;
    } else {
      ready = std::all_of(rounds.ports.begin(), rounds.ports.end(), [&](const std::string& port) {
        return freshAt(port) != look.fresh.end();
      });
    }
    lastLook_ = look;
    if (options_.observer) options_.observer->RoundWaiting(look);
    if (ready) return StartRoundLocked(rounds.ports.empty() ? look.fresh : portsAsFound());
    if (!waitUntil_ && rounds.waitLimit != link::kNoLimit) {
      waitUntil_ = Clock::now() + rounds.waitLimit;
    }
  }

  // The round's programmers take slots 1 to n in its order; what the slots showed before goes.
  void StartRoundLocked(const std::vector<link::DeviceInfo>& units) {
    ++round_;
    roundOpen_ = true;
    waitUntil_.reset();
    lastRoundSize_ = units.size();
    roundRuns_.assign(units.size(), UnitRun{});
    if (slots_.size() < units.size()) slots_.resize(units.size());
    for (Slot& slot : slots_) {
      slot.holder.clear();
      slot.view = SlotView{};
    }
    if (options_.observer) options_.observer->RoundStarted(round_, units);
    for (std::size_t i = 0; i < units.size(); ++i) StartLocked(i, units[i]);
  }

  // Rounds: every unit of the round has ended and was recorded.
  void EndRoundLocked() {
    roundOpen_ = false;
    if (options_.observer) options_.observer->RoundEnded(round_, roundRuns_);
    const unsigned limit = options_.rounds->rounds;
    if (!stopping_ && limit != 0 && round_ >= limit) StopLocked(StationEnd::RoundsDone);
  }

  // How long the loop may wait for events: until the round's wait limit, else without limit.
  std::chrono::milliseconds WaitLimit() {
    std::lock_guard lock(mutex_);
    if (!waitUntil_ || roundOpen_ || stopping_) return link::kNoLimit;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*waitUntil_ - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
  }

  void StartLocked(std::size_t slot, const link::DeviceInfo& device) {
    Slot& s = slots_[slot];
    s.holder = device.path;
    s.view = SlotView{};
    s.view.state = SlotState::Loading;
    s.view.present = true;
    s.view.path = device.path;
    s.view.serial = device.serial;
    paths_[device.path] = {PathState::Busy, slot};
    ++inFlight_;
    Notify(slot);
    s.worker = std::jthread([this, slot, device] { Work(slot, device); });
  }

  // Joins the workers that ended; true when one did.
  bool ReapLocked() {
    const bool any = !ended_.empty();
    for (const std::size_t slot : ended_) {
      Slot& s = slots_[slot];
      s.worker.join();
      --inFlight_;
      const auto it = paths_.find(s.holder);
      if (it != paths_.end() && it->second.state == PathState::BusyRemoved) {
        ReleaseLocked(slot, it->first);
        paths_.erase(it);
      } else if (it != paths_.end()) {
        it->second.state = PathState::Spent;
      }
    }
    ended_.clear();
    return any;
  }

  // One unit, on its own thread.
  void Work(std::size_t slot, const link::DeviceInfo& device) {
    protocol::SessionOptions unit;
    unit.ackLimit = options_.ackLimit;
    unit.cancel = unitsStop_.get_token();
    unit.abandon = options_.abandon;
    unit.onProgress = [&](const UnitProgress& p) {
      if (p.ended) return;  // the record tells the end
      std::lock_guard lock(mutex_);
      slots_[slot].view.progress = p;
      Notify(slot);
    };
    const UnitRun run = protocol::RunSession(backend_, device.path, unitImage_, unit);
    const UnitRecord record = RecordOfUnit(run, device, image_, options_.describe);
    bool outputWorks = true;
    {
      // Records reach the log, and the operator, in the order the units ended.
      std::lock_guard logLock(logMutex_);
      OsError logError = logOsError_;
      const bool logged = !logFailed_ && [&] {
        const LogWriteResult written = log_.Append(RecordLine(record));
        if (written.ok()) return true;
        logError = written.osError;
        logOsError_ = written.osError;
        logGone_ = written.gone;
        logFailed_ = true;
        unitsStop_.request_stop();
        return false;
      }();

      std::lock_guard lock(mutex_);
      if (options_.rounds) roundRuns_[slot] = run;
      if (record.loaded()) {
        ++counters_.loaded;
      } else {
        ++counters_.failed;
        ++counters_.failedBy[record.outcome];
        if (firstFailure_ == Failure::None) firstFailure_ = record.outcome;
      }
      // The slot shows its end before the counters count it.
      SlotView& view = slots_[slot].view;
      view.state = record.loaded() ? SlotState::Loaded : SlotState::Failed;
      view.serial = record.serial;
      view.failure = record.outcome;
      view.failedAt = record.failedAt;
      view.message = record.message;
      Notify(slot);
      if (options_.observer) {
        if (logged) {
          options_.observer->UnitDone(record, counters_);
        } else {
          options_.observer->UnitNotLogged(record, logError);
        }
        outputWorks = options_.observer->OutputWorks();
      }
      if (!logged) notLogged_.push_back(record);
      ended_.push_back(slot);
    }
    // Outside the locks: the units' cancel callbacks run here.
    if (!outputWorks && !outputFailed_.exchange(true)) unitsStop_.request_stop();
    wake_.Raise();
  }

  link::HidBackend& backend_;
  const StationImage& image_;
  const protocol::SessionImage unitImage_;
  UnitLog& log_;
  const StationOptions& options_;

  link::WakeSignal wake_;       // a unit ended, or the stop came
  std::stop_source unitsStop_;  // cancels every unit in flight
  std::mutex logMutex_;         // taken before mutex_
  std::atomic<bool> logFailed_{false};
  OsError logOsError_{};  // guarded by logMutex_
  std::atomic<bool> logGone_{false};
  std::atomic<bool> outputFailed_{false};

  // Loop thread only.
  bool stopping_ = false;
  bool imageChangeTold_ = false;
  StationEnd end_ = StationEnd::Stopped;
  OsError osError_;

  std::mutex mutex_;  // guards what follows; observer calls are made holding it
  std::map<std::string, PathEntry> paths_;
  std::size_t inFlight_ = 0;
  std::vector<std::size_t> ended_;  // slots whose worker ended and is not joined yet
  Counters counters_;
  Failure firstFailure_ = Failure::None;
  std::vector<UnitRecord> notLogged_;
  // Rounds.
  unsigned round_ = 0;      // the latest round begun
  bool roundOpen_ = false;  // it has units that have not all ended
  std::size_t lastRoundSize_ = 0;
  std::vector<UnitRun> roundRuns_;  // the round's runs, by slot
  std::optional<Clock::time_point> waitUntil_;
  RoundLook lastLook_;
  std::vector<Slot> slots_;  // last: their workers are joined before the members above go
};

}  // namespace

UnitRecord RecordOfUnit(const UnitRun& run, const link::DeviceInfo& device,
                        const StationImage& image,
                        const std::function<std::string(const UnitRun&)>& describe) {
  UnitRecord r;
  r.time = LocalTimeText(std::chrono::system_clock::now());
  r.unitId = NewUnitId();
  r.host = HostName();
  r.programmer = !device.path.empty()       ? device.path
                 : !run.device.path.empty() ? run.device.path
                                            : run.path.value_or("");
  r.serial = run.device.serial.empty() ? device.serial : run.device.serial;
  r.file = image.recordFile();
  r.length = image.length();
  r.crc16 = image.crc16();
  r.model = std::string(image.model().modelName);
  r.code = image.model().deviceCode;
  r.outcome = run.failure;
  r.downloaded = run.downloaded;
  r.blocks = run.blocksTotal;
  r.blocksDone = run.blocksDone;
  r.seconds = std::chrono::duration<double>(run.downloadTime).count();
  if (!run.ok()) {
    r.failedAt = run.failedAt;
    r.message = describe ? describe(run) : std::string(FailureName(run.failure));
  }
  r.job = image.jobName();
  r.jobSha256 = image.jobSha256();
  return r;
}

Failure StationResult::failure() const {
  switch (end) {
    case StationEnd::LogFailed:
    case StationEnd::OutputFailed:
    case StationEnd::WaitFailed:
      return Failure::Io;
    case StationEnd::NoWatcher:
    case StationEnd::NoneAttached:
    case StationEnd::WaitTimedOut:
      return Failure::NoProgrammer;
    case StationEnd::RoundsDone:
    case StationEnd::Stopped:
    case StationEnd::UnitLimit:
      return firstFailure;
  }
  return firstFailure;
}

StationResult RunStation(link::HidBackend& backend, const StationImage& image, UnitLog& log,
                         const StationOptions& options, std::stop_token stop) {
  return Station(backend, image, log, options).Run(std::move(stop));
}

}  // namespace tessaline::station
