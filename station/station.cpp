#include "station/station.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "core/utf8_path.h"
#include "link/wait.h"
#include "station/local_time.h"

namespace tessaline::station {
namespace {

// Enumeration and opening one at a time: the HID library keeps process-wide state for both, and
// the station lists the programmers while its workers open theirs.
class OneAtATime final : public link::HidBackend {
 public:
  explicit OneAtATime(link::HidBackend& inner) : inner_(inner) {}
  std::vector<link::DeviceInfo> enumerate() override {
    std::lock_guard lock(mutex_);
    return inner_.enumerate();
  }
  std::unique_ptr<link::HidConnection> open(const std::string& path,
                                            link::HidStatus& status) override {
    std::lock_guard lock(mutex_);
    return inner_.open(path, status);
  }
  std::unique_ptr<link::DeviceWatcher> watch() override { return inner_.watch(); }
  const void* claimScope() const override { return inner_.claimScope(); }

 private:
  link::HidBackend& inner_;
  std::mutex mutex_;
};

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
    const std::unique_ptr<link::DeviceWatcher> watcher = backend_.watch();
    if (!watcher) {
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

    Look();  // the programmers attached already are loaded as if they had just arrived
    for (;;) {
      bool freed = false;
      {
        std::lock_guard lock(mutex_);
        freed = ReapLocked();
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
      if (freed && !stopping_) Look();

      const link::Waitable objects[] = {watcher->waitable(), wake_.waitable()};
      const link::WaitAnyResult waited = link::WaitAny(objects, link::kNoLimit);
      if (waited.outcome == link::WaitAnyOutcome::Failed) {
        std::lock_guard lock(mutex_);
        if (!stopping_) StopLocked(StationEnd::WaitFailed);
        osError_ = waited.osError;
        break;
      }
      wake_.Clear();
      const std::vector<link::DeviceEvent> events = watcher->takeEvents();
      if (!events.empty()) {
        Apply(events);
        if (!stopping_) Look();
      }
    }

    // Only a failed wait leaves workers running here: they were cancelled, and end soon.
    for (Slot& slot : slots_) {
      if (slot.worker.joinable()) slot.worker.join();
    }
    std::lock_guard lock(mutex_);
    ReapLocked();
    result.end = end_;
    result.counters = counters_;
    result.firstFailure = firstFailure_;
    result.osError = end_ == StationEnd::LogFailed ? logOsError_.load() : osError_;
    result.logGone = end_ == StationEnd::LogFailed && logGone_;
    result.notLogged = notLogged_;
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

  // The slot's programmer was removed: the slot is free, and still shows its last unit.
  void ReleaseLocked(std::size_t slot) {
    Slot& s = slots_[slot];
    s.holder.clear();
    s.view.present = false;
    Notify(slot);
  }

  // Lists the attached programmers and starts a unit on each new one while slots and the limit
  // allow.
  void Look() {
    const bool changed = !imageChangeTold_ && image_.ChangedOnDisk();
    const std::vector<link::DeviceInfo> attached = serialised_.enumerate();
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
        ReleaseLocked(it->second.slot);
        it = paths_.erase(it);
      } else {
        ++it;
      }
    }
    for (const link::DeviceInfo& device : attached) {
      if (paths_.contains(device.path)) continue;
      if (!MayStartLocked()) return;
      const std::optional<std::size_t> slot = FreeSlotLocked(device.path);
      if (!slot) return;
      StartLocked(*slot, device);
    }
  }

  void Apply(const std::vector<link::DeviceEvent>& events) {
    std::lock_guard lock(mutex_);
    for (const link::DeviceEvent& event : events) {
      if (event.kind != link::DeviceEventKind::Removal) continue;
      const auto it = paths_.find(event.path);
      if (it == paths_.end()) continue;
      if (it->second.state == PathState::Spent) {
        ReleaseLocked(it->second.slot);
        paths_.erase(it);
      } else {
        it->second.state = PathState::BusyRemoved;
      }
    }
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
        paths_.erase(it);
        ReleaseLocked(slot);
      } else if (it != paths_.end()) {
        it->second.state = PathState::Spent;
      }
    }
    ended_.clear();
    return any;
  }

  UnitRecord RecordOf(const UnitRun& run, const link::DeviceInfo& device) const {
    UnitRecord r;
    r.time = LocalTimeText(std::chrono::system_clock::now());
    r.programmer = device.path;
    r.serial = run.device.serial.empty() ? device.serial : run.device.serial;
    r.file = Utf8Of(image_.file());
    r.length = image_.length();
    r.crc16 = image_.crc16();
    r.model = std::string(image_.model().modelName);
    r.code = image_.model().deviceCode;
    r.outcome = run.failure;
    r.downloaded = run.downloaded;
    r.blocks = run.blocksTotal;
    r.blocksDone = run.blocksDone;
    r.seconds = std::chrono::duration<double>(run.downloadTime).count();
    if (!run.ok()) {
      r.failedAt = run.failedAt;
      r.message =
          options_.describe ? options_.describe(run) : std::string(FailureName(run.failure));
    }
    return r;
  }

  // One unit, on its own thread.
  void Work(std::size_t slot, const link::DeviceInfo& device) {
    UnitRunOptions unit;
    unit.ackLimit = options_.ackLimit;
    unit.cancel = unitsStop_.get_token();
    unit.abandon = options_.abandon;
    unit.onProgress = [&](const UnitProgress& p) {
      if (p.ended) return;  // the record tells the end
      std::lock_guard lock(mutex_);
      slots_[slot].view.progress = p;
      Notify(slot);
    };
    const UnitRun run = RunUnit(serialised_, device.path, unitImage_, unit);
    const UnitRecord record = RecordOf(run, device);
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
  OneAtATime serialised_{backend_};
  const StationImage& image_;
  const UnitImage unitImage_;
  UnitLog& log_;
  const StationOptions& options_;

  link::WakeSignal wake_;       // a unit ended, or the stop came
  std::stop_source unitsStop_;  // cancels every unit in flight
  std::mutex logMutex_;         // taken before mutex_
  std::atomic<bool> logFailed_{false};
  std::atomic<OsError> logOsError_{};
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
  std::vector<Slot> slots_;  // last: their workers are joined before the members above go
};

}  // namespace

Failure StationResult::failure() const {
  switch (end) {
    case StationEnd::LogFailed:
    case StationEnd::OutputFailed:
    case StationEnd::WaitFailed:
      return Failure::Io;
    case StationEnd::NoWatcher:
      return Failure::NoProgrammer;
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
