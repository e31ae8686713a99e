// The station against simulated programmers: overlapping arrivals each loaded once, failures that
// stay with their unit, the unit log (fields, order, a log that stops taking records), the unit
// limit, slots, the stop, and the image fixed for the run.

#include "station/station.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "image/chip_model_table.h"
#include "link/discovery.h"
#include "link/open_claim.h"
#include "sim/sim_arrivals.h"
#include "sim/sim_backend.h"
#include "tests/hex_fixture.h"

namespace tessaline::station {
namespace {

using namespace std::chrono_literals;
using link::sim::Fault;
using link::sim::SimBackend;
using testing::TempDir;

constexpr std::uint32_t kLength = 2000;  // blocks of 512, 512, 512 and 465 bytes: steps 3 to 6

// A programmer this slow takes kSlowUnit for the whole unit: 40 reports each way (connect,
// begin, header, 36 for the blocks, close), one per frame. Cancelled, it ends within a frame or
// two, far below half of that.
constexpr auto kSlowPace = 100ms;
constexpr auto kSlowUnit = 40 * kSlowPace;

image::ChipModel Model() {
  return *image::ChipModelTable::At(*image::ChipModelTable::IndexOf("C8051F320"));
}

link::sim::Options Programmer(std::vector<Fault> faults = {},
                              std::chrono::microseconds reportDelay = {}) {
  link::sim::Options options;
  options.faults = std::move(faults);
  options.reportDelay = reportDelay;
  return options;
}

// The slot's unit is sending the image.
bool Downloading(const SlotView& view) {
  return view.state == SlotState::Loading && view.progress.step == protocol::SessionStep::Block;
}

// A log in memory that takes `accepted` records and then fails as a full disk does.
class MemoryLog final : public UnitLog {
 public:
  explicit MemoryLog(std::size_t accepted = SIZE_MAX) : accepted_(accepted) {}
  LogWriteResult Append(std::string_view line) override {
    std::lock_guard lock(mutex_);
    if (lines_.size() >= accepted_) return {OsError::Errno(ENOSPC)};
    lines_.emplace_back(line);
    return {};
  }
  std::vector<nlohmann::json> Records() const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> records;
    for (const std::string& line : lines_) records.push_back(nlohmann::json::parse(line));
    return records;
  }

 private:
  mutable std::mutex mutex_;
  const std::size_t accepted_;
  std::vector<std::string> lines_;
};

// What the station told, in order, and a wait for a condition on it.
class Recorder final : public StationObserver {
 public:
  void SlotChanged(std::size_t slot, const SlotView& view) override {
    Change([&] {
      slots[slot].push_back(view);
      std::size_t loading = 0;
      for (const auto& [s, views] : slots) loading += views.back().state == SlotState::Loading;
      mostLoadingAtOnce = std::max(mostLoadingAtOnce, loading);
    });
  }
  void UnitDone(const UnitRecord& record, const Counters& c) override {
    Change([&] {
      done.push_back(record);
      counters = c;
    });
  }
  void UnitNotLogged(const UnitRecord& record, OsError osError) override {
    Change([&] { notLogged.emplace_back(record, osError); });
  }
  void ImageChanged() override {
    Change([&] { ++imageChanges; });
  }
  void WaitingChanged(const std::vector<link::DeviceInfo>& list) override {
    Change([&] { waiting.push_back(Paths(list)); });
  }
  void HeldElsewhereChanged(const std::vector<link::DeviceInfo>& list) override {
    Change([&] { heldElsewhere.push_back(Paths(list)); });
  }
  static std::vector<std::string> Paths(const std::vector<link::DeviceInfo>& list) {
    std::vector<std::string> paths;
    for (const link::DeviceInfo& d : list) paths.push_back(d.path);
    return paths;
  }
  // The front end's output takes `shown` units, then fails.
  bool OutputWorks() override {
    std::lock_guard lock(mutex);
    return done.size() < shown;
  }

  template <class Predicate>
  bool WaitUntil(Predicate predicate, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return predicate(); });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::size_t, std::vector<SlotView>> slots;
  std::size_t mostLoadingAtOnce = 0;
  std::vector<UnitRecord> done;
  Counters counters;
  std::vector<std::pair<UnitRecord, OsError>> notLogged;
  int imageChanges = 0;
  std::size_t shown = SIZE_MAX;
  std::vector<std::vector<std::string>> waiting, heldElsewhere;  // each list as told

 private:
  template <class F>
  void Change(F f) {
    {
      std::lock_guard lock(mutex);
      f();
    }
    changed.notify_all();
  }
};

// A station on its own thread, over a simulated backend, an image of kLength bytes and a log.
struct Bench {
  TempDir dir;
  std::filesystem::path file = testing::WriteBankSet(dir, "fw", kLength);
  StationImage image{file, Model()};
  SimBackend backend;
  Recorder recorder;
  StationOptions options;
  std::stop_source stop;
  StationResult result;
  std::jthread thread;

  Bench() {
    options.observer = &recorder;
    options.describe = [](const UnitRun& run) { return "described " + run.device.path; };
  }
  void Start(UnitLog& log) {
    thread = std::jthread(
        [this, &log] { result = RunStation(backend, image, log, options, stop.get_token()); });
  }
  StationResult Stop() {
    stop.request_stop();
    thread.join();
    return result;
  }
  StationResult Join() {
    thread.join();
    return result;
  }
  std::size_t Done() {
    std::lock_guard lock(recorder.mutex);
    return recorder.done.size();
  }
};

TEST(Station, ArrivalsOverlapAndEachUnitIsLoadedOnceWithItsRecord) {
  Bench bench;
  MemoryLog log;
  link::sim::ArrivalPlan plan;
  plan.count = 6;
  plan.first = 0ms;
  plan.shortestGap = 0ms;
  plan.longestGap = 40ms;
  plan.togetherEvery = 2;
  plan.linger = 20ms;
  plan.together = 0ms;
  for (unsigned k = 0; k < plan.count; ++k) plan.programmers.push_back(Programmer({}, 1ms));
  bench.options.units = 6;
  bench.Start(log);
  StartArrivals(bench.backend, plan);
  const StationResult result = bench.Join();

  EXPECT_EQ(result.end, StationEnd::UnitLimit);
  EXPECT_EQ(result.failure(), Failure::None);
  EXPECT_EQ(result.counters.loaded, 6u);
  EXPECT_EQ(result.counters.failed, 0u);
  EXPECT_GE(bench.recorder.mostLoadingAtOnce, 2u);

  const auto records = log.Records();
  ASSERT_EQ(records.size(), 6u);
  std::set<std::string> serials;
  const std::regex localTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].dump());
    const nlohmann::json& r = records[i];
    EXPECT_TRUE(std::regex_match(r["time"].get<std::string>(), localTime));
    EXPECT_EQ(r["file"], bench.file.string());
    EXPECT_EQ(r["length"], kLength);
    EXPECT_EQ(r["crc16"], bench.image.crc16());
    EXPECT_EQ(r["model"], "C8051F320");
    EXPECT_EQ(r["code"], 0x58);
    EXPECT_EQ(r["outcome"], "ok");
    EXPECT_EQ(r["exitCode"], 0);
    EXPECT_GT(r["seconds"].get<double>(), 0.0);
    EXPECT_FALSE(r.contains("message"));
    serials.insert(r["serial"].get<std::string>());
    // The log's order is the order in which the operator was told.
    EXPECT_EQ(r["serial"], bench.recorder.done[i].serial);
  }
  EXPECT_EQ(serials.size(), 6u) << "a unit loaded twice, or one missed";
}

TEST(Station, AFailedUnitFailsAloneWithItsStepAndMessage) {
  Bench bench;
  MemoryLog log;
  bench.options.ackLimit = 300ms;
  bench.Start(log);
  const std::string ok1 = bench.backend.Plug(Programmer());
  const std::string unplugged = bench.backend.Plug(Programmer({{Fault::Kind::Unplug, 4}}));
  const std::string silent = bench.backend.Plug(Programmer({{Fault::Kind::NoAnswer, 0}}));
  const std::string ok2 = bench.backend.Plug(Programmer());
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == 4; }));
  const StationResult result = bench.Stop();

  std::map<std::string, nlohmann::json> byPath;
  for (const nlohmann::json& r : log.Records()) byPath[r["programmer"]] = r;
  ASSERT_EQ(byPath.size(), 4u);
  EXPECT_EQ(byPath[ok1]["outcome"], "ok");
  EXPECT_EQ(byPath[ok2]["outcome"], "ok");
  EXPECT_EQ(byPath[unplugged]["outcome"], "device-gone");
  EXPECT_EQ(byPath[unplugged]["exitCode"], 9);
  EXPECT_EQ(byPath[unplugged]["failedStep"]["step"], "block");
  EXPECT_EQ(byPath[unplugged]["failedStep"]["block"], 2);
  EXPECT_EQ(byPath[unplugged]["message"], "described " + unplugged);
  EXPECT_EQ(byPath[silent]["outcome"], "timeout");
  EXPECT_EQ(byPath[silent]["failedStep"]["step"], "connect");

  EXPECT_EQ(result.end, StationEnd::Stopped);
  EXPECT_EQ(result.counters.loaded, 2u);
  EXPECT_EQ(result.counters.failed, 2u);
  EXPECT_EQ(result.counters.failedBy.at(Failure::DeviceGone), 1u);
  EXPECT_EQ(result.counters.failedBy.at(Failure::Timeout), 1u);
  // The first to fail in time speaks for the run: the unplugged one, long before the time limit.
  EXPECT_EQ(result.firstFailure, Failure::DeviceGone);
  EXPECT_EQ(result.failure(), Failure::DeviceGone);

  const std::vector<SlotView>& views = bench.recorder.slots.at(2);
  EXPECT_EQ(views.back().state, SlotState::Failed);
  EXPECT_EQ(views.back().failure, Failure::Timeout);
  EXPECT_EQ(views.back().path, silent);
}

TEST(Station, ALogThatStopsTakingRecordsStopsTheStationAndNothingIsLost) {
  Bench bench;
  MemoryLog log(1);  // one record, then the disk is full
  bench.Start(log);
  const std::string first = bench.backend.Plug(Programmer());
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == 1; }));
  // One fast unit and one that is still loading when the fast one's record fails.
  const std::string slow = bench.backend.Plug(Programmer({}, kSlowPace));
  ASSERT_TRUE(bench.recorder.WaitUntil([&] {
    const auto it = bench.recorder.slots.find(1);
    return it != bench.recorder.slots.end() && Downloading(it->second.back());
  }));
  const auto started = std::chrono::steady_clock::now();
  const std::string fast = bench.backend.Plug(Programmer());
  const StationResult result = bench.Join();

  EXPECT_LT(std::chrono::steady_clock::now() - started, kSlowUnit / 2)
      << "the slow unit was not cancelled";
  EXPECT_EQ(result.end, StationEnd::LogFailed);
  EXPECT_EQ(result.failure(), Failure::Io);
  EXPECT_EQ(result.osError, OsError::Errno(ENOSPC));
  ASSERT_EQ(log.Records().size(), 1u);
  EXPECT_EQ(log.Records()[0]["programmer"], first);
  // Both records that the log did not take are reported: the one whose write failed and the
  // unit cancelled because of it, its link closed.
  ASSERT_EQ(result.notLogged.size(), 2u);
  EXPECT_EQ(result.notLogged[0].programmer, fast);
  EXPECT_TRUE(result.notLogged[0].loaded());
  EXPECT_EQ(result.notLogged[1].programmer, slow);
  EXPECT_EQ(result.notLogged[1].outcome, Failure::Cancelled);
  EXPECT_EQ(bench.backend.ReceivedBy(slow).closes, 1u);
  ASSERT_EQ(bench.recorder.notLogged.size(), 2u);
  EXPECT_EQ(bench.recorder.notLogged[0].second, OsError::Errno(ENOSPC));
}

// The front end's output fails (a pipe that closed): the station stops as for a failed log, but
// every unit it started, the cancelled one too, still has its record in the log.
TEST(Station, OutputThatFailsStopsTheStationAndEveryStartedUnitIsLogged) {
  Bench bench;
  MemoryLog log;
  bench.recorder.shown = 0;  // the first unit shown fails
  bench.Start(log);
  const std::string slow = bench.backend.Plug(Programmer({}, kSlowPace));
  ASSERT_TRUE(bench.recorder.WaitUntil([&] {
    const auto it = bench.recorder.slots.find(0);
    return it != bench.recorder.slots.end() && Downloading(it->second.back());
  }));
  const auto started = std::chrono::steady_clock::now();
  const std::string fast = bench.backend.Plug(Programmer());
  const StationResult result = bench.Join();

  EXPECT_LT(std::chrono::steady_clock::now() - started, kSlowUnit / 2)
      << "the slow unit was not cancelled";
  EXPECT_EQ(result.end, StationEnd::OutputFailed);
  EXPECT_EQ(result.failure(), Failure::Io);
  const auto records = log.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["programmer"], fast);
  EXPECT_EQ(records[0]["outcome"], "ok");
  EXPECT_EQ(records[1]["programmer"], slow);
  EXPECT_EQ(records[1]["outcome"], "cancelled");
  EXPECT_TRUE(result.notLogged.empty());
  EXPECT_EQ(bench.backend.ReceivedBy(slow).closes, 1u);
}

TEST(Station, StopsAtTheUnitLimitWithoutStartingMore) {
  Bench bench;
  MemoryLog log;
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(bench.backend.Plug(Programmer({}, 200us)));
  bench.options.units = 3;
  bench.Start(log);
  const StationResult result = bench.Join();

  EXPECT_EQ(result.end, StationEnd::UnitLimit);
  EXPECT_EQ(result.counters.loaded, 3u);
  EXPECT_EQ(log.Records().size(), 3u);
  unsigned opened = 0;
  for (const std::string& path : paths) opened += bench.backend.ReceivedBy(path).connects;
  EXPECT_EQ(opened, 3u);
  EXPECT_LE(bench.recorder.mostLoadingAtOnce, 3u);
}

TEST(Station, AProgrammerIsLoadedOncePerPlugAndWaitsForAFreeSlot) {
  Bench bench;
  MemoryLog log;
  bench.options.slotCount = 2;
  const std::string a = bench.backend.Plug(Programmer());
  const std::string b = bench.backend.Plug(Programmer());
  bench.Start(log);
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == 2; }));
  // Both slots hold a loaded programmer: the third waits, and an unrelated device changes nothing.
  const std::string c = bench.backend.Plug(Programmer());
  bench.backend.RaiseUnrelated(link::DeviceEventKind::Arrival);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(bench.Done(), 2u);
  EXPECT_EQ(bench.backend.ReceivedBy(c).connects, 0u);

  // Taking one out frees its slot for the waiting one.
  bench.backend.Unplug(a);
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == 3; }));
  EXPECT_EQ(bench.recorder.done[2].programmer, c);
  EXPECT_EQ(bench.recorder.slots.at(0).back().path, c);
  // Plugged in again (at a free path), the same programmer is a new unit.
  bench.backend.Unplug(b);
  const std::string again = bench.backend.Plug(Programmer());
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == 4; }));
  EXPECT_EQ(bench.recorder.done[3].programmer, again);
  bench.Stop();
  EXPECT_EQ(bench.backend.ReceivedBy(again).connects, 1u);
  EXPECT_EQ(bench.backend.ReceivedBy(c).connects, 1u);
}

// Opening `path` as another program would: refused while someone holds it.
bool OpenRefused(SimBackend& backend, const std::string& path) {
  link::HidStatus status = link::HidStatus::Ok;
  const bool opened = backend.open(path, status) != nullptr;
  return !opened && status == link::HidStatus::InUse;
}

TEST(Station, AProgrammerIsHeldFromItsArrivalUntilItIsTakenOut) {
  Bench bench;
  MemoryLog log;
  bench.Start(log);
  const std::string a = bench.backend.Plug(Programmer());
  const std::string b = bench.backend.Plug(Programmer());
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == 2; }));
  // Loaded and shown green: nothing else on the PC opens it, in this process or another.
  EXPECT_TRUE(OpenRefused(bench.backend, a));
  EXPECT_TRUE(link::OpenExclusive(bench.backend, a).alreadyOpen);
  EXPECT_EQ(link::ConnectDevice(bench.backend, a).status, link::ConnectStatus::OpenFailed);
  // The host is done with it (the simulated operator may take it out), though it holds it.
  EXPECT_TRUE(bench.backend.ReleasedAt(a).has_value());
  // Taken out, its slot is free; the other stays held until the station ends.
  bench.backend.Unplug(a);
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return !bench.recorder.slots.at(0).back().present; }));
  EXPECT_TRUE(OpenRefused(bench.backend, b));
  bench.Stop();
  link::HidStatus status = link::HidStatus::Ok;
  EXPECT_NE(bench.backend.open(b, status), nullptr);
  EXPECT_EQ(bench.backend.ReceivedBy(b).connects, 1u);
}

// Two stations over the same programmers (two processes on one PC, here two in one): each unit
// is loaded by one of them, once, and the other neither loads it again nor counts it failed.
TEST(Station, TwoStationsNeverLoadOneUnitTwice) {
  Bench first;
  MemoryLog log1, log2;
  Recorder second;
  StationOptions options;
  options.observer = &second;
  options.heldRetry = 20ms;
  first.options.heldRetry = 20ms;
  std::stop_source stop2;
  StationResult result2;
  first.Start(log1);
  std::jthread other(
      [&] { result2 = RunStation(first.backend, first.image, log2, options, stop2.get_token()); });
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(first.backend.Plug(Programmer({}, 200us)));
  const auto loaded = [&] { return log1.Records().size() + log2.Records().size() == paths.size(); };
  for (int i = 0; i < 200 && !loaded(); ++i) std::this_thread::sleep_for(10ms);
  // Long enough for several tries of the one that did not get each.
  std::this_thread::sleep_for(150ms);
  // The second ends first: once the first ends it lets its programmers go, and the second,
  // still running, would rightly take them as fresh ones.
  stop2.request_stop();
  other.join();
  const StationResult result1 = first.Stop();

  EXPECT_EQ(log1.Records().size() + log2.Records().size(), paths.size());
  for (const std::string& path : paths) EXPECT_EQ(first.backend.ReceivedBy(path).connects, 1u);
  EXPECT_EQ(result1.counters.failed + result2.counters.failed, 0u);
  EXPECT_EQ(result1.counters.loaded + result2.counters.loaded, paths.size());
  EXPECT_EQ(result1.failure(), Failure::None);
  EXPECT_EQ(result2.failure(), Failure::None);
  // Each told the ones the other held, as it saw them at the end.
  EXPECT_EQ(result1.heldElsewhere, result2.counters.loaded);
  EXPECT_EQ(result2.heldElsewhere, result1.counters.loaded);
}

TEST(Station, AProgrammerThatAnotherProgramHoldsIsNoFailureAndIsLoadedOnceReleased) {
  Bench bench;
  MemoryLog log;
  bench.options.heldRetry = 30ms;
  link::sim::Options held = Programmer();
  held.heldElsewhere = true;
  const std::string a = bench.backend.Plug(held);
  const std::string gone = bench.backend.Plug(held);
  bench.Start(log);
  ASSERT_TRUE(bench.recorder.WaitUntil([&] {
    return !bench.recorder.heldElsewhere.empty() &&
           bench.recorder.heldElsewhere.back() == std::vector<std::string>{a, gone};
  }));
  std::this_thread::sleep_for(100ms);  // a few tries
  EXPECT_EQ(bench.Done(), 0u);
  EXPECT_TRUE(log.Records().empty());
  // The other program lets go of one and the other is taken out, still held.
  bench.backend.Unplug(gone);
  bench.backend.SetHeldElsewhere(a, false);
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == 1; }));
  ASSERT_TRUE(bench.recorder.WaitUntil(
      [&] { return bench.recorder.heldElsewhere.back() == std::vector<std::string>{}; }));
  const StationResult result = bench.Stop();

  EXPECT_EQ(log.Records().size(), 1u);
  EXPECT_EQ(log.Records()[0]["programmer"], a);
  EXPECT_EQ(log.Records()[0]["outcome"], "ok");
  EXPECT_EQ(result.counters.loaded, 1u);
  EXPECT_EQ(result.counters.failed, 0u);
  EXPECT_EQ(result.failure(), Failure::None);
  EXPECT_EQ(result.heldElsewhere, 1u);  // the one taken out unloaded
}

// All 16 slots taken: the 17th is held (nothing sent), told as waiting, and takes the first slot
// that frees.
TEST(Station, TheSeventeenthProgrammerIsToldWaitingAndTakesTheFirstFreeSlot) {
  Bench bench;
  MemoryLog log;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i <= kMaxSlots; ++i) paths.push_back(bench.backend.Plug(Programmer()));
  const std::string last = paths.back();
  bench.Start(log);
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == kMaxSlots; }));
  ASSERT_FALSE(bench.recorder.waiting.empty());
  EXPECT_EQ(bench.recorder.waiting.back(), std::vector<std::string>{last});
  EXPECT_EQ(bench.backend.ReceivedBy(last).connects, 0u);
  EXPECT_TRUE(OpenRefused(bench.backend, last));

  bench.backend.Unplug(paths[3]);
  ASSERT_TRUE(
      bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == kMaxSlots + 1; }));
  EXPECT_EQ(bench.recorder.done.back().programmer, last);
  EXPECT_EQ(bench.recorder.slots.at(3).back().path, last);
  EXPECT_EQ(bench.recorder.waiting.back(), std::vector<std::string>{});
  const StationResult result = bench.Stop();
  EXPECT_TRUE(result.waiting.empty());
  EXPECT_EQ(result.counters.loaded, kMaxSlots + 1);
}

TEST(Station, TheStopCancelsUnitsInFlightClosesTheirLinksAndRecordsThem) {
  Bench bench;
  MemoryLog log;
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) paths.push_back(bench.backend.Plug(Programmer({}, kSlowPace)));
  bench.Start(log);
  ASSERT_TRUE(bench.recorder.WaitUntil([&] {
    std::size_t downloading = 0;
    for (const auto& [slot, views] : bench.recorder.slots) {
      downloading += Downloading(views.back());
    }
    return downloading == 2;
  }));
  const auto stopped = std::chrono::steady_clock::now();
  const StationResult result = bench.Stop();

  EXPECT_LT(std::chrono::steady_clock::now() - stopped, kSlowUnit / 2);
  EXPECT_EQ(result.end, StationEnd::Stopped);
  EXPECT_EQ(result.failure(), Failure::Cancelled);
  const auto records = log.Records();
  ASSERT_EQ(records.size(), 2u);
  for (const nlohmann::json& r : records) {
    EXPECT_EQ(r["outcome"], "cancelled");
    EXPECT_EQ(r["exitCode"], 10);
  }
  for (const std::string& path : paths) EXPECT_EQ(bench.backend.ReceivedBy(path).closes, 1u);
}

TEST(Station, TheImageIsFixedForTheRunAndAChangeOnDiskIsTold) {
  Bench bench;
  MemoryLog log;
  bench.Start(log);
  // Another build lands on disk while the station runs.
  bench.dir.Write("fw.hex", testing::PatternRecords(0, 100, 0) + std::string(testing::kEofRecord));
  const std::string path = bench.backend.Plug(Programmer());
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == 1; }));
  bench.backend.Unplug(path);
  bench.backend.Plug(Programmer());
  ASSERT_TRUE(bench.recorder.WaitUntil([&] { return bench.recorder.done.size() == 2; }));
  bench.Stop();

  EXPECT_EQ(bench.recorder.imageChanges, 1);
  const link::sim::Received received = bench.backend.ReceivedBy(path);
  EXPECT_EQ(received.announcedLength, kLength);
  EXPECT_EQ(log.Records()[1]["length"], kLength);
}

TEST(StationImage, AFaultyOrEmptySetIsRefused) {
  TempDir dir;
  const StationImage faulty(dir.Write("bad.hex", ":0400000001020304F0\r\n"), Model());
  EXPECT_FALSE(faulty.loadResult().ok());
  EXPECT_NE(faulty.loadResult().error(), nullptr);
  const StationImage empty(dir.Write("empty.hex", testing::kEofRecord), Model());
  EXPECT_TRUE(empty.loadResult().ok());
  EXPECT_TRUE(empty.empty());
  const StationImage missing(dir.path() / "none.hex", Model());
  EXPECT_FALSE(missing.loadResult().ok());
  const StationImage good(testing::WriteBankSet(dir, "fw", 100), Model());
  EXPECT_TRUE(good.loadResult().ok());
  EXPECT_FALSE(good.empty());
  EXPECT_FALSE(good.ChangedOnDisk());
}

TEST(StationArrivals, EachProgrammerLeavesAfterTheHostIsDoneWithItAndNotBefore) {
  SimBackend backend;
  link::sim::ArrivalPlan plan;
  plan.count = 3;
  plan.first = 0ms;
  plan.shortestGap = plan.longestGap = 10ms;
  plan.togetherEvery = 0;
  plan.linger = 30ms;
  const auto times = link::sim::ArrivalTimes(plan);
  EXPECT_EQ(times, (std::vector<std::chrono::milliseconds>{0ms, 10ms, 20ms}));
  StartArrivals(backend, plan);
  std::this_thread::sleep_for(200ms);
  // Nobody opened them: all three are still there, each with a serial of its own.
  const auto attached = backend.enumerate();
  ASSERT_EQ(attached.size(), 3u);
  EXPECT_EQ(attached[2].serial, "SIM1002");
  for (const auto& d : attached) {
    link::HidStatus status;
    backend.open(d.path, status);  // opened and closed at once
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!ArrivalsDone(backend) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ArrivalsDone(backend));
  EXPECT_TRUE(backend.enumerate().empty());
}

}  // namespace
}  // namespace tessaline::station
