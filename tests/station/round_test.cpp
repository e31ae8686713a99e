// The production line's engine in gang rounds (the download verb's --all, --device, --wait-count,
// --repeat) against four simulated programmers: each gets the whole image and its own result in
// the round's order, a faulty one fails alone, cancellation closes every link, and the wait for
// a round follows hotplug events, with a programmer spent until it is removed.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "image/chip_model_table.h"
#include "link/discovery.h"
#include "sim/sim_backend.h"
#include "station/station.h"
#include "tests/hex_fixture.h"
#include "tests/programmer_fixture.h"

namespace tessaline::station {
namespace {

using namespace std::chrono_literals;
using link::sim::Fault;
using link::sim::SimBackend;
using protocol::SessionStep;
using testing::WithFaults;
using K = Fault::Kind;

constexpr std::uint32_t kLength = 2000;  // blocks of 512, 512, 512 and 465 bytes

// Steps as each programmer counts them: connect 0, begin 1, header 2, block k is k + 2, and the
// close command after the 4 blocks of kLength.
constexpr unsigned BlockStep(unsigned k) { return k + 2; }
constexpr unsigned kCloseStep = BlockStep(4) + 1;

link::sim::Options Inaccessible() {
  link::sim::Options options;
  options.accessible = false;
  return options;
}

link::sim::Options HeldElsewhere() {
  link::sim::Options options;
  options.heldElsewhere = true;
  return options;
}

// A log that keeps nothing: these tests look at the runs.
class NoLog final : public UnitLog {
 public:
  LogWriteResult Append(std::string_view) override { return {}; }
};

// What the rounds told, and a hook into each look of a wait.
class Rounds final : public StationObserver {
 public:
  void SlotChanged(std::size_t slot, const SlotView& view) override {
    slots[slot].push_back(view);
    if (onSlot) onSlot(slot, view);
  }
  void RoundWaiting(const RoundLook& look) override {
    looks.push_back(look);
    if (onLook) onLook(look);
  }
  void RoundStarted(unsigned, const std::vector<link::DeviceInfo>& units) override {
    started.push_back(units);
    slots.clear();
  }
  void RoundEnded(unsigned, const std::vector<UnitRun>& runs) override { ended.push_back(runs); }

  std::function<void(std::size_t, const SlotView&)> onSlot;
  std::function<void(const RoundLook&)> onLook;
  std::map<std::size_t, std::vector<SlotView>> slots;  // of the latest round
  std::vector<RoundLook> looks;
  std::vector<std::vector<link::DeviceInfo>> started;
  std::vector<std::vector<UnitRun>> ended;
};

// Four simulated programmers plugged in (`special[i]` for the i-th) and the image to load.
struct Line {
  testing::TempDir dir;
  StationImage image{testing::WriteBankSet(dir, "fw", kLength),
                     *image::ChipModelTable::At(*image::ChipModelTable::IndexOf("C8051F320"))};
  SimBackend backend;
  std::vector<std::string> paths;
  Rounds told;
  NoLog log;
  StationOptions options;
  std::stop_source stop;

  explicit Line(std::map<std::size_t, link::sim::Options> special = {},
                std::chrono::microseconds reportDelay = {}, std::size_t plugged = 4) {
    for (std::size_t i = 0; i < plugged; ++i) {
      link::sim::Options o = special.contains(i) ? special[i] : link::sim::Options{};
      o.reportDelay = reportDelay;
      paths.push_back(backend.Plug(o));
    }
    options.observer = &told;
    options.rounds.emplace();
  }
  RoundOptions& rounds() { return *options.rounds; }
  StationResult Run() { return RunStation(backend, image, log, options, stop.get_token()); }

  // The programmer at `path` holds the whole image, received once, and its link was closed.
  void ExpectHoldsImage(const std::string& path) const {
    SCOPED_TRACE(path);
    const link::sim::Received r = backend.ReceivedBy(path);
    EXPECT_EQ(r.connects, 1u);
    EXPECT_EQ(r.closes, 1u);
    EXPECT_EQ(r.announcedLength, kLength);
    EXPECT_EQ(r.chipCode, 0x58);
    EXPECT_EQ(r.blockSizes, (std::vector<std::size_t>{512, 512, 512, 465}));
    ASSERT_GE(r.image.size(), kLength);
    for (std::uint32_t i = 0; i < kLength; ++i) {
      if (r.image[i] != testing::PatternByte(i)) FAIL() << "byte " << i;
    }
  }
};

TEST(Rounds, EveryProgrammerOfTheRoundReceivesTheWholeImage) {
  Line line({}, 100us);
  line.rounds().waitForFirst = false;  // --all: what is attached now
  const StationResult result = line.Run();

  EXPECT_EQ(result.end, StationEnd::RoundsDone);
  EXPECT_EQ(result.rounds, 1u);
  ASSERT_EQ(line.told.ended.size(), 1u);
  const std::vector<UnitRun>& runs = line.told.ended[0];
  ASSERT_EQ(runs.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(runs[i].ok()) << FailureName(runs[i].failure);
    EXPECT_EQ(runs[i].device.path, line.paths[i]);
    EXPECT_EQ(runs[i].device.serial, "SIM" + std::to_string(1000 + i));
    EXPECT_TRUE(runs[i].downloaded);
    EXPECT_EQ(runs[i].blocksDone, 4u);
    line.ExpectHoldsImage(line.paths[i]);

    // Slot i is the round's i-th, with its own progress in order.
    std::vector<std::string> stages;
    for (const SlotView& v : line.told.slots[i]) {
      const std::string stage = v.state == SlotState::Loading
                                    ? std::string(protocol::SessionStepName(v.progress.step))
                                : v.state == SlotState::Loaded ? "loaded"
                                                               : "other";
      if (stages.empty() || stages.back() != stage) stages.push_back(stage);
      EXPECT_EQ(v.path, line.paths[i]);
    }
    EXPECT_EQ(stages,
              (std::vector<std::string>{"open", "connect", "begin", "block", "close", "loaded"}));
  }
  // Every device was closed when the run returned: each can be opened again at once.
  for (const std::string& path : line.paths) {
    EXPECT_EQ(link::ConnectDevice(line.backend, path).status, link::ConnectStatus::Opened);
  }
}

TEST(Rounds, AFaultyProgrammerFailsAloneWhileTheOthersFinish) {
  struct Case {
    const char* name;
    link::sim::Options faulty;  // for the third programmer (index 2)
    bool unplugged;             // the third programmer is not attached at all
    Failure failure;
    SessionStep step;
    std::uint32_t failedBlock;  // Block: the block named
    bool downloaded;
  };
  const Case cases[] = {
      // A limit far beyond the test's patience: the removal must end the wait, not the limit.
      {"unplugged at block 3", WithFaults({{K::Unplug, BlockStep(3)}}), false, Failure::DeviceGone,
       SessionStep::Block, 3, false},
      {"never answers", WithFaults({{K::NoAnswer, 0}}), false, Failure::Timeout,
       SessionStep::Connect, 0, false},
      {"stops answering at block 2", WithFaults({{K::NoAnswer, BlockStep(2)}}), false,
       Failure::Timeout, SessionStep::Block, 2, false},
      {"close unanswered", WithFaults({{K::NoAnswer, kCloseStep}}), false, Failure::Timeout,
       SessionStep::Close, 0, true},
      {"no permission", Inaccessible(), false, Failure::PermissionDenied, SessionStep::Open, 0,
       false},
      {"another program holds it", HeldElsewhere(), false, Failure::InUse, SessionStep::Open, 0,
       false},
      {"not attached", {}, true, Failure::NoProgrammer, SessionStep::Open, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line({{2, c.faulty}}, 100us);
    if (c.unplugged) line.backend.Unplug(line.paths[2]);
    line.rounds().ports = line.paths;  // --device for each: a missing one fails in its place
    line.rounds().waitForFirst = false;
    line.options.ackLimit = c.failure == Failure::Timeout ? 300ms : 60s;
    const auto started = std::chrono::steady_clock::now();
    line.Run();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    ASSERT_EQ(line.told.ended.size(), 1u);
    const std::vector<UnitRun>& runs = line.told.ended[0];
    ASSERT_EQ(runs.size(), 4u);
    const UnitRun& bad = runs[2];
    EXPECT_EQ(bad.path, line.paths[2]);
    EXPECT_EQ(bad.failure, c.failure);
    ASSERT_TRUE(bad.failedAt);
    EXPECT_EQ(bad.failedAt->step, c.step);
    EXPECT_EQ(bad.downloaded, c.downloaded);
    if (c.step == SessionStep::Block) {
      EXPECT_EQ(bad.failedAt->block, c.failedBlock);
      EXPECT_EQ(bad.blocksDone, c.failedBlock - 1);
    }
    for (const std::size_t i : {0, 1, 3}) {
      EXPECT_TRUE(runs[i].ok()) << i << ": " << FailureName(runs[i].failure);
      line.ExpectHoldsImage(line.paths[i]);
    }
  }
}

TEST(Rounds, RunsComeInTheRoundsOrderNotInTheOrderTheyEnded) {
  // The second programmer fails late (a timeout), the fourth at once (not attached).
  Line line({{1, WithFaults({{K::NoAnswer, BlockStep(1)}})}});
  line.backend.Unplug(line.paths[3]);
  line.rounds().ports = line.paths;
  line.rounds().waitForFirst = false;
  line.options.ackLimit = 300ms;
  line.Run();
  ASSERT_EQ(line.told.ended.size(), 1u);
  const std::vector<UnitRun>& runs = line.told.ended[0];
  EXPECT_TRUE(runs[0].ok());
  EXPECT_EQ(runs[1].failure, Failure::Timeout);
  EXPECT_TRUE(runs[2].ok());
  EXPECT_EQ(runs[3].failure, Failure::NoProgrammer);
}

TEST(Rounds, CancellationStopsEveryProgrammerAndClosesEachLink) {
  // The first programmer to have two blocks in asks for the stop. Every one answers block 3 only
  // after 300 ms, so none can be through block 4 by then, however the workers are scheduled.
  const link::sim::Options lateThirdBlock =
      WithFaults({{K::SlowAnswer, BlockStep(3), 0x55, true, 300ms}});
  Line line({{0, lateThirdBlock}, {1, lateThirdBlock}, {2, lateThirdBlock}, {3, lateThirdBlock}},
            1ms);
  line.rounds().waitForFirst = false;
  line.rounds().rounds = 0;  // --repeat: only the stop ends it
  std::atomic<std::size_t> first{4};
  line.told.onSlot = [&](std::size_t slot, const SlotView& v) {
    std::size_t none = 4;
    if (v.progress.download.blocksDone == 2 && first.compare_exchange_strong(none, slot)) {
      line.stop.request_stop();
    }
  };
  const StationResult result = line.Run();
  EXPECT_EQ(result.end, StationEnd::Stopped);
  ASSERT_EQ(line.told.ended.size(), 1u);  // the round is reported, and no other begins
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(line.told.ended[0][i].failure, Failure::Cancelled);
    EXPECT_FALSE(line.told.ended[0][i].downloaded);
    const link::sim::Received r = line.backend.ReceivedBy(line.paths[i]);
    EXPECT_LT(r.blockSizes.size(), 4u);
    EXPECT_EQ(r.closes, r.connects);  // a link that was connected was closed again
  }
  ASSERT_LT(first.load(), 4u);
  EXPECT_EQ(line.backend.ReceivedBy(line.paths[first.load()]).blockSizes.size(), 2u);
}

// ----- The wait for a round -----

TEST(RoundWait, StartsOnceEnoughProgrammersArePluggedIn) {
  Line line({}, {}, 2);
  line.rounds().count = 4;
  // Each look plugs in one more; only its arrival leads to the next look.
  line.told.onLook = [&](const RoundLook& look) {
    if (look.fresh.size() < 4) line.backend.Plug();
  };
  const StationResult result = line.Run();
  EXPECT_EQ(result.end, StationEnd::RoundsDone);
  ASSERT_EQ(line.told.started.size(), 1u);
  std::vector<std::string> paths;
  for (const link::DeviceInfo& d : line.told.started[0]) paths.push_back(d.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"sim:0", "sim:1", "sim:2", "sim:3"}));
  EXPECT_EQ(line.told.looks.size(), 3u);
  EXPECT_EQ(line.told.looks[0].want, 4u);
}

TEST(RoundWait, SpentProgrammersCountOnlyOnceReplaced) {
  Line line;
  line.rounds().rounds = 2;  // the second as many as the first took
  // The operator swaps them one by one; a new one gets the old path back. A keyboard comes and
  // goes in between.
  std::vector<std::size_t> freshSeen;
  int step = 0;
  line.told.onLook = [&](const RoundLook& look) {
    if (look.round != 2) return;
    freshSeen.push_back(look.fresh.size());
    EXPECT_EQ(look.want, 4u);
    const int n = step++;
    if (n == 0) {
      // A spent one stays held until it is taken out: nothing else on the PC opens it meanwhile.
      link::HidStatus status = link::HidStatus::Ok;
      EXPECT_EQ(line.backend.open("sim:0", status), nullptr);
      EXPECT_EQ(status, link::HidStatus::InUse);
      line.backend.RaiseUnrelated(link::DeviceEventKind::Arrival);
    }
    if (n >= 1 && n <= 4) {
      line.backend.Unplug("sim:" + std::to_string(n - 1));
      line.backend.Plug();
    }
  };
  const StationResult result = line.Run();
  EXPECT_EQ(result.end, StationEnd::RoundsDone);
  ASSERT_EQ(line.told.started.size(), 2u);
  EXPECT_EQ(line.told.started[1].size(), 4u);
  EXPECT_EQ(freshSeen, (std::vector<std::size_t>{0, 0, 1, 2, 3, 4}));
  ASSERT_EQ(line.told.looks.size(), 7u);  // one for the first round, six for the second
  EXPECT_EQ(line.told.looks[1].spent,
            (std::vector<std::string>{"sim:0", "sim:1", "sim:2", "sim:3"}));
}

TEST(RoundWait, AFixedPortWaitsForItsOwnReplacementOnly) {
  Line line;
  line.rounds().ports = {"sim:1"};
  line.rounds().rounds = 2;
  line.told.onLook = [&](const RoundLook& look) {
    if (look.round == 2 && look.spent.size() == 1) {
      EXPECT_EQ(look.spent, (std::vector<std::string>{"sim:1"}));
      // The spent port is held; the others are free for another gang on other ports.
      link::HidStatus status = link::HidStatus::Ok;
      EXPECT_EQ(line.backend.open("sim:1", status), nullptr);
      EXPECT_EQ(status, link::HidStatus::InUse);
      EXPECT_NE(line.backend.open("sim:0", status), nullptr);
      line.backend.Unplug("sim:1");
      line.backend.Plug();
    }
  };
  const StationResult result = line.Run();
  EXPECT_EQ(result.end, StationEnd::RoundsDone);
  ASSERT_EQ(line.told.ended.size(), 2u);
  for (const auto& runs : line.told.ended) {
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].device.path, "sim:1");
    EXPECT_TRUE(runs[0].ok());
  }
  EXPECT_EQ(line.backend.ReceivedBy("sim:0").connects, 0u);  // not a port: never touched
}

TEST(RoundWait, EndsAtTheLimitOrOnCancel) {
  {
    Line line({}, {}, 1);
    line.rounds().count = 2;
    line.rounds().waitLimit = 100ms;
    const auto started = std::chrono::steady_clock::now();
    const StationResult result = line.Run();
    EXPECT_EQ(result.end, StationEnd::WaitTimedOut);
    EXPECT_EQ(result.failure(), Failure::NoProgrammer);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_EQ(result.rounds, 0u);
    EXPECT_EQ(result.lastLook.fresh.size(), 1u);
  }
  {
    Line line({}, {}, 1);
    line.rounds().count = 2;
    line.told.onLook = [&](const RoundLook&) { line.stop.request_stop(); };
    const StationResult result = line.Run();
    EXPECT_EQ(result.end, StationEnd::Stopped);
    EXPECT_EQ(result.rounds, 0u);
    EXPECT_EQ(result.lastLook.fresh.size(), 1u);
  }
  {
    Line line({}, {}, 0);
    line.rounds().waitForFirst = false;
    EXPECT_EQ(line.Run().end, StationEnd::NoneAttached);
  }
}

}  // namespace
}  // namespace tessaline::station
