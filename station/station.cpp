#include "station/station.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "link/open_claim.h"
#include "link/wait.h"
#include "platform/local_time.h"
#include "station/host_name.h"

namespace tessaline::station {
namespace {

using Clock = std::chrono::steady_clock;

class Station {
 public:
  Station(link::HidBackend& backend, ImageSource& source, UnitLog& log,
          const StationOptions& options)
      : backend_(backend),
        source_(source),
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
    // A source whose answer changed (a job released after none) wakes the loop to start what
    // waits.
    source_.Watch([this] {
      sourceChanged_ = true;
      wake_.Raise();
    });
    struct Unwatch {
      ImageSource& source;
      ~Unwatch() { source.Watch({}); }
    } unwatch{source_};

    current_ = source_.Take();
    ListAndStartUnits();  // the programmers attached already are loaded as if they had just arrived
    bool retryDue = false;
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
      if ((freed || std::exchange(retryDue, false) || sourceChanged_.exchange(false)) &&
          !stopping_) {
        ListAndStartUnits();
      }

      const link::Waitable objects[] = {wake_.waitable(),
                                        watcher ? watcher->waitable() : link::Waitable{}};
      const link::WaitAnyResult waited = link::WaitAny(objects, WaitLimit());
      if (waited.outcome == link::WaitAnyOutcome::TimedOut) {
        std::lock_guard lock(mutex_);
        if (!stopping_ && !roundOpen_ && waitUntil_ && Clock::now() >= *waitUntil_) {
          StopLocked(StationEnd::WaitTimedOut);
        }
        retryDue = !heldElsewhere_.empty();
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
    result.heldElsewhere = heldElsewhereCount_ + static_cast<unsigned>(heldElsewhere_.size());
    result.waiting = WaitingLocked();
    return result;
  }

 private:
  struct Slot {
    SlotView view;
    std::string holder;  // the programmer in it, loading or done; "" when the slot is free
    std::jthread worker;
  };
  enum class PathState : std::uint8_t {
    Waiting,      // held (or not openable: its unit will say why), waiting for a free slot
    Busy,         // a unit runs on it
    BusyRemoved,  // a unit runs on it, and its removal came: free once the unit ends
    Spent,        // its unit ended; it stays spent until it is removed
  };
  struct PathEntry {
    PathState state = PathState::Waiting;
    std::size_t slot = 0;  // unless Waiting
    link::DeviceInfo device;
    std::uint64_t arrival = 0;  // the order in which they came
    // The exclusive open that holds it from its arrival (in rounds: its round's start) to its
    // removal; null when it could not be opened (its unit's session tries and tells why).
    std::unique_ptr<link::ExclusiveOpen> hold;
  };
  // A programmer that another program holds: tried again at `retryAt`.
  struct HeldElsewhere {
    link::DeviceInfo device;
    Clock::time_point retryAt;
    std::uint64_t arrival = 0;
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

  // Lists the attached programmers, holds each new one (opened, nothing sent) and starts a unit on
  // each held one while slots and the limit allow; in rounds, starts the next round once its
  // programmers are there.
  void ListAndStartUnits() {
    const bool changed = !imageChangeTold_ && current_ && current_->ChangedOnDisk();
    const std::vector<link::DeviceInfo> attached = backend_.enumerate();
    std::vector<link::DeviceInfo> toOpen;
    bool mayStart = false;  // a unit may start: the source is asked for its image
    {
      std::lock_guard lock(mutex_);
      if (changed) {
        imageChangeTold_ = true;
        if (options_.observer) options_.observer->ImageChanged();
      }
      const auto isAttached = [&](const std::string& path) {
        return std::any_of(attached.begin(), attached.end(),
                           [&](const link::DeviceInfo& d) { return d.path == path; });
      };
      // A spent or waiting programmer no longer attached was removed, whatever the events said.
      for (auto it = paths_.begin(); it != paths_.end();) {
        if ((it->second.state == PathState::Spent || it->second.state == PathState::Waiting) &&
            !isAttached(it->first)) {
          if (it->second.state == PathState::Spent) ReleaseLocked(it->second.slot, it->first);
          it = paths_.erase(it);
        } else {
          ++it;
        }
      }
      for (auto it = heldElsewhere_.begin(); it != heldElsewhere_.end();) {
        if (!isAttached(it->first)) {
          ++heldElsewhereCount_;
          it = heldElsewhere_.erase(it);
        } else {
          ++it;
        }
      }
      if (options_.rounds) {
        if (!roundOpen_ && !stopping_) {
          // The image is taken outside the lock, before the round may begin.
          mayStart = true;
        } else {
          StartRoundIfReadyLocked(attached, nullptr);
          return;
        }
      } else {
        if (stopping_) return TellListsLocked();
        const auto now = Clock::now();
        for (const link::DeviceInfo& device : attached) {
          if (paths_.contains(device.path)) continue;
          const auto held = heldElsewhere_.find(device.path);
          if (held != heldElsewhere_.end() && held->second.retryAt > now) continue;
          toOpen.push_back(device);
        }
        mayStart =
            MayStartLocked() && (!toOpen.empty() || !ByArrivalLocked(PathState::Waiting).empty());
      }
    }
    std::shared_ptr<const StationImage> image;
    if (mayStart) {
      image = source_.Take();
      if (image) current_ = image;
    }
    if (options_.rounds) {
      std::lock_guard lock(mutex_);
      StartRoundIfReadyLocked(attached, image);
      return;
    }
    // Opened outside the lock: the units in flight go on meanwhile.
    std::vector<std::pair<link::DeviceInfo, link::ExclusiveOpen>> opened;
    for (const link::DeviceInfo& device : toOpen) {
      opened.emplace_back(device, link::OpenExclusive(backend_, device.path));
    }
    std::lock_guard lock(mutex_);
    for (auto& [device, open] : opened) {
      const auto held = heldElsewhere_.find(device.path);
      if (open.status == link::HidStatus::InUse) {
        // Another program holds it (or another part of this one): no unit, tried again later.
        if (held != heldElsewhere_.end()) {
          held->second.retryAt = Clock::now() + options_.heldRetry;
        } else {
          heldElsewhere_[device.path] = {device, Clock::now() + options_.heldRetry, ++arrivals_};
        }
        continue;
      }
      PathEntry entry;
      entry.device = device;
      entry.arrival = ++arrivals_;
      if (held != heldElsewhere_.end()) {
        entry.arrival = held->second.arrival;
        heldElsewhere_.erase(held);
      }
      if (open.status == link::HidStatus::Ok) {
        entry.hold = std::make_unique<link::ExclusiveOpen>(std::move(open));
      }
      paths_[device.path] = std::move(entry);
    }
    StartWaitingLocked(image);
  }

  // Starts a unit with `image` on each waiting programmer, in the order they came, while slots
  // and the limit allow (none without an image); then tells who still waits.
  void StartWaitingLocked(const std::shared_ptr<const StationImage>& image) {
    for (PathEntry* entry : ByArrivalLocked(PathState::Waiting)) {
      if (!image || !MayStartLocked()) break;
      const std::optional<std::size_t> slot = FreeSlotLocked(entry->device.path);
      if (!slot) break;
      StartLocked(*slot, *entry, image);
    }
    TellListsLocked();
  }

  std::vector<PathEntry*> ByArrivalLocked(PathState state) {
    std::vector<PathEntry*> entries;
    for (auto& [path, entry] : paths_) {
      if (entry.state == state) entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const PathEntry* a, const PathEntry* b) { return a->arrival < b->arrival; });
    return entries;
  }

  std::vector<link::DeviceInfo> WaitingLocked() {
    std::vector<link::DeviceInfo> waiting;
    for (const PathEntry* entry : ByArrivalLocked(PathState::Waiting)) {
      waiting.push_back(entry->device);
    }
    return waiting;
  }

  // Tells the waiting and the held-elsewhere programmers when either list changed.
  void TellListsLocked() {
    if (!options_.observer) return;
    std::vector<link::DeviceInfo> waiting = WaitingLocked();
    std::vector<const HeldElsewhere*> byArrival;
    for (const auto& [path, held] : heldElsewhere_) byArrival.push_back(&held);
    std::sort(
        byArrival.begin(), byArrival.end(),
        [](const HeldElsewhere* a, const HeldElsewhere* b) { return a->arrival < b->arrival; });
    std::vector<link::DeviceInfo> held;
    for (const HeldElsewhere* h : byArrival) held.push_back(h->device);
    const auto same = [](const std::vector<link::DeviceInfo>& a,
                         const std::vector<link::DeviceInfo>& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                        [](const link::DeviceInfo& x, const link::DeviceInfo& y) {
                          return x.path == y.path && x.serial == y.serial;
                        });
    };
    if (!same(waiting, toldWaiting_)) {
      toldWaiting_ = std::move(waiting);
      options_.observer->WaitingChanged(toldWaiting_);
    }
    if (!same(held, toldHeld_)) {
      toldHeld_ = std::move(held);
      options_.observer->HeldElsewhereChanged(toldHeld_);
    }
  }

  void ApplyRemovals(const std::vector<link::DeviceEvent>& events) {
    std::lock_guard lock(mutex_);
    for (const link::DeviceEvent& event : events) {
      if (event.kind != link::DeviceEventKind::Removal) continue;
      if (heldElsewhere_.erase(event.path) > 0) ++heldElsewhereCount_;
      const auto it = paths_.find(event.path);
      if (it == paths_.end()) continue;
      if (it->second.state == PathState::Spent) {
        ReleaseLocked(it->second.slot, it->first);
        paths_.erase(it);
      } else if (it->second.state == PathState::Waiting) {
        paths_.erase(it);
      } else {
        it->second.state = PathState::BusyRemoved;
      }
    }
    TellListsLocked();
  }

  // Rounds: the next round begins when the previous one has ended and its programmers are here.
  void StartRoundIfReadyLocked(const std::vector<link::DeviceInfo>& attached,
                               const std::shared_ptr<const StationImage>& image) {
    if (roundOpen_ || stopping_ || !image) return;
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
      if (!rounds.ports.empty()) return StartRoundLocked(portsAsFound(), image);
      if (look.fresh.empty()) return StopLocked(StationEnd::NoneAttached);
      return StartRoundLocked(look.fresh, image);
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
    if (ready) return StartRoundLocked(rounds.ports.empty() ? look.fresh : portsAsFound(), image);
    if (!waitUntil_ && rounds.waitLimit != link::kNoLimit) {
      waitUntil_ = Clock::now() + rounds.waitLimit;
    }
  }

  // The round's programmers take slots 1 to n in its order; what the slots showed before goes.
  void StartRoundLocked(const std::vector<link::DeviceInfo>& units,
                        const std::shared_ptr<const StationImage>& image) {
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
    for (std::size_t i = 0; i < units.size(); ++i) {
      // Held from here to its removal; one that cannot be opened is a unit that tells why.
      PathEntry& entry = paths_[units[i].path];
      entry.device = units[i];
      entry.arrival = ++arrivals_;
      link::ExclusiveOpen open = link::OpenExclusive(backend_, units[i].path);
      if (open.status == link::HidStatus::Ok) {
        entry.hold = std::make_unique<link::ExclusiveOpen>(std::move(open));
      }
      StartLocked(i, entry, image);
    }
  }

  // Rounds: every unit of the round has ended and was recorded.
  void EndRoundLocked() {
    roundOpen_ = false;
    if (options_.observer) options_.observer->RoundEnded(round_, roundRuns_);
    const unsigned limit = options_.rounds->rounds;
    if (!stopping_ && limit != 0 && round_ >= limit) StopLocked(StationEnd::RoundsDone);
  }

  // How long the loop may wait for events: until the round's wait limit or the next try of a
  // programmer that another program holds, else without limit.
  std::chrono::milliseconds WaitLimit() {
    std::lock_guard lock(mutex_);
    if (stopping_) return link::kNoLimit;
    std::optional<Clock::time_point> until;
    if (waitUntil_ && !roundOpen_) until = waitUntil_;
    for (const auto& [path, held] : heldElsewhere_) {
      if (!until || held.retryAt < *until) until = held.retryAt;
    }
    if (!until) return link::kNoLimit;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
  }

  void StartLocked(std::size_t slot, PathEntry& entry,
                   const std::shared_ptr<const StationImage>& image) {
    const link::DeviceInfo& device = entry.device;
    Slot& s = slots_[slot];
    s.holder = device.path;
    s.view = SlotView{};
    s.view.state = SlotState::Loading;
    s.view.present = true;
    s.view.path = device.path;
    s.view.serial = device.serial;
    entry.state = PathState::Busy;
    entry.slot = slot;
    ++inFlight_;
    Notify(slot);
    // The hold outlives the worker: its entry goes only once the worker was joined.
    link::HidConnection* held = entry.hold ? entry.hold->connection.get() : nullptr;
    s.worker =
        std::jthread([this, slot, device, held, image] { Work(slot, device, held, *image); });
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
  void Work(std::size_t slot, const link::DeviceInfo& device, link::HidConnection* held,
            const StationImage& image) {
    const protocol::SessionImage unitImage = image.unitImage();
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
    const UnitRun run = held ? protocol::RunSession(*held, device, unitImage, unit)
                             : protocol::RunSession(backend_, device.path, unitImage, unit);
    // Nothing more goes to it: the connection only keeps it from other programs now.
    if (held) held->HoldOnly();
    const UnitRecord record = RecordOfUnit(run, device, image, options_.madeBy, options_.describe);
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
  ImageSource& source_;
  UnitLog& log_;
  const StationOptions& options_;

  link::WakeSignal wake_;       // a unit ended, or the stop came
  std::stop_source unitsStop_;  // cancels every unit in flight
  std::mutex logMutex_;         // taken before mutex_
  std::atomic<bool> logFailed_{false};
  OsError logOsError_{};  // guarded by logMutex_
  std::atomic<bool> logGone_{false};
  std::atomic<bool> outputFailed_{false};
  std::atomic<bool> sourceChanged_{false};

  // Loop thread only.
  bool stopping_ = false;
  bool imageChangeTold_ = false;
  std::shared_ptr<const StationImage> current_;  // the image the source gave last
  StationEnd end_ = StationEnd::Stopped;
  OsError osError_;

  std::mutex mutex_;  // guards what follows; observer calls are made holding it
  // The programmers the station knows by path. Destroyed after the slots (their workers joined):
  // the holds close last.
  std::map<std::string, PathEntry> paths_;
  std::map<std::string, HeldElsewhere> heldElsewhere_;
  unsigned heldElsewhereCount_ = 0;  // removed ones that another program held
  std::uint64_t arrivals_ = 0;
  std::vector<link::DeviceInfo> toldWaiting_, toldHeld_;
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
                        const StationImage& image, const MadeBy& madeBy,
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
  r.operatorName = madeBy.operatorName;
  r.workOrder = madeBy.workOrder;
  r.lot = madeBy.lot;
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
  FixedImageSource source(image);
  return RunStation(backend, source, log, options, std::move(stop));
}

StationResult RunStation(link::HidBackend& backend, ImageSource& source, UnitLog& log,
                         const StationOptions& options, std::stop_token stop) {
  return Station(backend, source, log, options).Run(std::move(stop));
}

}  // namespace tessaline::station
