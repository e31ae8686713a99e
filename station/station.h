#pragma once
// The production line's engine: the same image into every programmer that is plugged in, each
// loaded in a worker of its own, independently of the others, with a record of every unit. The
// station runs it as units arrive; the download verb's gang (--all, --device, --wait-count,
// --repeat) runs it in rounds (RoundOptions).
//
// It follows hotplug events (no polling). A programmer that arrives, or is attached when the
// station starts, is opened at once and held (link::OpenExclusive: nothing else on this PC can
// open it), takes a free slot and is loaded (connect, download, close); once done it keeps its
// slot, and stays held, until it is removed, and is never loaded twice. Up to kMaxSlots at once;
// one more waits for a slot, held too, and is told (StationObserver::WaitingChanged). One that
// another program holds is no unit: it is told (HeldElsewhereChanged) and tried again every
// StationOptions::heldRetry while it stays plugged in. The gang's rounds hold each programmer
// from its round's start to its removal. Every unit's record is appended to the log and written
// through to the disk before the unit is shown as done. A record the log cannot take stops the
// station: the units in flight are cancelled, and every record that did not reach the log is handed
// to the observer instead. Nothing is dropped quietly.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/os_error.h"
#include "link/hid_backend.h"
#include "protocol/session.h"
#include "station/station_image.h"
#include "station/unit_log.h"
#include "station/unit_record.h"

namespace tessaline::station {

inline constexpr std::size_t kMaxSlots = 16;
// How often a programmer that another program holds is tried again.
inline constexpr std::chrono::milliseconds kHeldElsewhereRetry{1500};

// A unit is one download session (protocol/session.h) on the programmer in a slot.
using UnitRun = protocol::SessionResult;
using UnitProgress = protocol::SessionProgress;

// A slot shows its last unit until the next one starts in it; `present` tells whether that
// unit's programmer is still plugged in (and the slot taken).
enum class SlotState : std::uint8_t {
  Waiting,  // never used yet
  Loading,  // a unit runs in it
  Loaded,   // its last unit was loaded
  Failed,   // its last unit failed
};

struct SlotView {
  SlotState state = SlotState::Waiting;
  bool present = false;  // the programmer is plugged in: the slot is taken
  std::string path;      // the programmer in the slot, or the last one that was
  std::string serial;
  UnitProgress progress;
  Failure failure = Failure::None;                // Failed: why
  std::optional<protocol::StepFailure> failedAt;  // Failed: where
  std::string message;  // Failed: the front end's words (StationOptions::describe)
};

struct Counters {
  unsigned loaded = 0;
  unsigned failed = 0;
  std::map<Failure, unsigned> failedBy;  // the failed units by class
};

// Gang rounds: units start only in rounds instead of on arrival. A round begins once its
// programmers are attached and fresh (not loaded since they were plugged in): each of `ports`
// when given, else at least `count` of any; it takes every fresh one (or just the ports), each in
// the slot of its place in the round. The next round begins only after every unit of this one has
// ended and been recorded: the barrier.
struct RoundOptions {
  std::vector<std::string> ports;  // fixed ports, in the order given (distinct)
  // Without ports, the fresh programmers a round waits for; none: one for the first round, and
  // for each later one as many as the round before took.
  std::optional<std::size_t> count;
  // False: the first round takes what is attached when the station starts, without waiting (a
  // port not attached then fails as its session finds it missing; nothing attached at all ends
  // the run, StationEnd::NoneAttached).
  bool waitForFirst = true;
  // The limit of each round's wait (link::kNoLimit: none).
  std::chrono::milliseconds waitLimit = link::kNoLimit;
  unsigned rounds = 1;  // how many; 0: until stopped
};

// What the wait for a round sees.
struct RoundLook {
  unsigned round = 0;                   // the round waited for, from 1
  std::size_t want = 0;                 // without ports: the fresh programmers it waits for
  std::vector<link::DeviceInfo> fresh;  // attached, not loaded since plugged in
  std::vector<std::string> spent;       // loaded, and still attached
};

// Told what happens, from the station's threads; never two calls at once, and in the order the
// changes happened. A call must return soon and must not call back into the station.
class StationObserver {
 public:
  virtual ~StationObserver() = default;
  virtual void SlotChanged(std::size_t /*slot*/, const SlotView& /*view*/) {}
  // The unit's record is in the log.
  virtual void UnitDone(const UnitRecord& /*record*/, const Counters& /*counters*/) {}
  // The log did not take this record (the first with the write's error, and each one after it
  // while the station stops): the front end keeps it where the operator sees it.
  virtual void UnitNotLogged(const UnitRecord& /*record*/, OsError /*osError*/) {}
  // A file of the image set changed on disk; the station goes on with what it loaded. Told once.
  virtual void ImageChanged() {}
  // The programmers that wait for a free slot (held by the station, nothing sent yet), in the
  // order they came; told whenever the list changes.
  virtual void WaitingChanged(const std::vector<link::DeviceInfo>& /*waiting*/) {}
  // The programmers that another program holds (their open refused with InUse): not units, tried
  // again now and then; told whenever the list changes.
  virtual void HeldElsewhereChanged(const std::vector<link::DeviceInfo>& /*held*/) {}
  // Rounds: the wait for a round took a look at the attached programmers (told on every look).
  virtual void RoundWaiting(const RoundLook& /*look*/) {}
  // Rounds: the round begins with these programmers, slot i holding the i-th.
  virtual void RoundStarted(unsigned /*round*/, const std::vector<link::DeviceInfo>& /*units*/) {}
  // Rounds: every unit of the round ended and was recorded; its runs in the round's order.
  virtual void RoundEnded(unsigned /*round*/, const std::vector<UnitRun>& /*runs*/) {}
  // Whether the front end can still show the units (its output, a pipe read by a script, still
  // takes them). Asked after each unit was told; false stops the station as a failed log does:
  // no unit starts any more, those in flight are cancelled, and every record still goes to the
  // log.
  virtual bool OutputWorks() { return true; }
};

// Where the station takes the image of each unit: asked before units start (outside the
// station's locks, from its loop; it may take a short, bounded time), its answer is what the
// units started then receive; nullptr: start none now (the programmers wait, held, until the
// source says that its answer changed). The units in flight go on with the image they took.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual std::shared_ptr<const StationImage> Take() = 0;
  // The station's wake: the source calls `changed` (from any thread, never blocking) when what
  // Take gives may have changed. Set when the run starts, Watch({}) when it ends.
  virtual void Watch(std::function<void()> changed) { (void)changed; }
};

// The one image of a run, for the callers that load it once (FILE --chip, a job file).
class FixedImageSource final : public ImageSource {
 public:
  explicit FixedImageSource(const StationImage& image)
      : image_(std::shared_ptr<const StationImage>(), &image) {}
  std::shared_ptr<const StationImage> Take() override { return image_; }

 private:
  std::shared_ptr<const StationImage> image_;  // not owned
};

struct StationOptions {
  std::chrono::milliseconds ackLimit = link::kDefaultAckTimeout;
  // Once the station was stopped, ends the units' last wait, for their close command's answer,
  // at once (a second Ctrl-C).
  std::stop_token abandon;
  // Stop once this many units were loaded; never more start than could reach it.
  std::optional<unsigned> units;
  std::size_t slotCount = kMaxSlots;  // 1 to kMaxSlots
  // A failed unit in words, for its record and its slot (the front end's words).
  std::function<std::string(const UnitRun&)> describe;
  StationObserver* observer = nullptr;
  // Set: gang rounds instead of units on arrival (then `units` is not used).
  std::optional<RoundOptions> rounds;
  // How often a programmer that another program holds is tried again.
  std::chrono::milliseconds heldRetry = kHeldElsewhereRetry;
  // Who makes the units: in every unit's record. Checked by the front end (CheckMadeByText).
  MadeBy madeBy;
};

enum class StationEnd : std::uint8_t {
  Stopped,       // the stop token (Ctrl-C, the window's Stop)
  UnitLimit,     // StationOptions::units were loaded
  LogFailed,     // a record could not be written, or the log was deleted or replaced
  OutputFailed,  // the front end could not show the units (StationObserver::OutputWorks)
  NoWatcher,     // the platform tells no arrivals: refused to start
  WaitFailed,    // the wait for events failed (osError)
  // Rounds only:
  RoundsDone,    // RoundOptions::rounds were run
  NoneAttached,  // the first round, not waiting, found no programmer attached
  WaitTimedOut,  // a round's programmers were not there within RoundOptions::waitLimit
};

struct StationResult {
  StationEnd end = StationEnd::Stopped;
  Counters counters;
  Failure firstFailure = Failure::None;  // of the units, in the order they ended
  OsError osError{};                     // LogFailed, WaitFailed
  bool logGone = false;  // LogFailed: the log was deleted or replaced (LogWriteResult::gone)
  std::vector<UnitRecord> notLogged;  // LogFailed: every record the log did not take
  unsigned rounds = 0;                // rounds begun
  RoundLook lastLook;                 // rounds: the last look of the last wait
  // Programmers (each plug in) that another program held while they were plugged in, and that
  // this station never loaded: not units, not failures.
  unsigned heldElsewhere = 0;
  std::vector<link::DeviceInfo> waiting;  // still waiting for a free slot at the end

  // What the run comes to: None only when every unit was loaded and recorded.
  Failure failure() const;
};

// The record of one unit that ran on the programmer `device` (as listed; its path may be empty
// for "the single attached one": then the one the run found, or asked for), as the station
// writes it: every download that keeps a record makes it here, with a new unit id, this PC's
// host name, for an image from a job, the job's name and hash, and who made it (`madeBy`).
// `describe` gives a failure's words.
UnitRecord RecordOfUnit(const UnitRun& run, const link::DeviceInfo& device,
                        const StationImage& image, const MadeBy& madeBy,
                        const std::function<std::string(const UnitRun&)>& describe);

// Runs the station until `stop`, the unit limit, or a failure of the log. Every worker has been
// joined when it returns. `log` is opened (OpenUnitLog) and `image` loaded without refusal
// before the call.
StationResult RunStation(link::HidBackend& backend, const StationImage& image, UnitLog& log,
                         const StationOptions& options, std::stop_token stop);
// The same with the image taken from `source` before units start (the released job of a
// product); the image of a unit names itself in its record.
StationResult RunStation(link::HidBackend& backend, ImageSource& source, UnitLog& log,
                         const StationOptions& options, std::stop_token stop);

}  // namespace tessaline::station
