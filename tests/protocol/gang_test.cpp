// The gang download against four simulated programmers: each gets the whole image and its own
// result, a faulty one fails alone, cancellation closes every link, and the wait for the next
// round follows hotplug events.

#include "protocol/gang.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "link/sim_programmer.h"
#include "protocol/gang_roster.h"
#include "protocol/wire_format.h"
#include "tests/hex_fixture.h"
#include "tests/programmer_fixture.h"

namespace tessaline::protocol {
namespace {

using namespace std::chrono_literals;
using link::sim::Fault;
using link::sim::SimBackend;
using testing::Bytes;
using testing::ImageBuffer;
using testing::WithFaults;
using K = Fault::Kind;

constexpr std::uint32_t kLength = 2000;  // blocks of 512, 512, 512 and 465 bytes
constexpr std::uint8_t kCode = 0x2C;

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

GangWant Count(std::size_t n) {
  GangWant want;
  want.count = n;
  return want;
}

GangWant Paths(std::vector<std::string> paths) {
  GangWant want;
  want.paths = std::move(paths);
  return want;
}

// Four simulated programmers plugged in; `options[i]` for the i-th.
struct Gang {
  SimBackend backend;
  std::vector<std::string> paths;
  Bytes buffer = ImageBuffer();

  explicit Gang(std::map<std::size_t, link::sim::Options> special = {},
                std::chrono::microseconds reportDelay = {}) {
    for (std::size_t i = 0; i < 4; ++i) {
      link::sim::Options options = special.contains(i) ? special[i] : link::sim::Options{};
      options.reportDelay = reportDelay;
      paths.push_back(backend.Plug(options));
    }
  }
  SessionImage image() const { return {buffer, kLength, kCode}; }

  // The programmer at `path` holds the whole image, received once, and its link was closed.
  void ExpectHoldsImage(const std::string& path) const {
    SCOPED_TRACE(path);
    const link::sim::Received r = backend.ReceivedBy(path);
    EXPECT_EQ(r.connects, 1u);
    EXPECT_EQ(r.begins, 1u);
    EXPECT_EQ(r.headers, 1u);
    EXPECT_EQ(r.closes, 1u);
    EXPECT_EQ(r.announcedLength, kLength);
    EXPECT_EQ(r.chipCode, kCode);
    EXPECT_EQ(r.blockSizes, (std::vector<std::size_t>{512, 512, 512, 465}));
    EXPECT_EQ(r.image, Bytes(buffer.begin(), buffer.begin() + kLength + 1));
  }
};

TEST(Gang, EveryProgrammerReceivesTheWholeImage) {
  Gang gang({}, 100us);
  std::mutex mutex;
  std::map<std::size_t, std::vector<SessionProgress>> seen;
  GangOptions options;
  options.onProgress = [&](std::size_t member, const SessionProgress& p) {
    std::lock_guard lock(mutex);
    seen[member].push_back(p);
  };
  const auto results = RunGang(gang.backend, gang.paths, gang.image(), options);

  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(FirstFailed(results), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const SessionResult& r = results[i];
    EXPECT_TRUE(r.ok()) << FailureName(r.failure);
    EXPECT_EQ(r.path, gang.paths[i]);
    EXPECT_EQ(r.device.path, gang.paths[i]);
    EXPECT_EQ(r.device.serial, "SIM" + std::to_string(1000 + i));
    EXPECT_TRUE(r.downloaded);
    EXPECT_TRUE(r.closeSent);
    EXPECT_EQ(r.blocksDone, 4u);
    gang.ExpectHoldsImage(gang.paths[i]);

    // Each member's own progress, in order: open, connect, begin, the blocks, close, ended.
    std::vector<std::string> stages;
    for (const SessionProgress& p : seen[i]) {
      const std::string stage = p.ended ? "ended" : std::string(SessionStepName(p.step));
      if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    }
    EXPECT_EQ(stages,
              (std::vector<std::string>{"open", "connect", "begin", "block", "close", "ended"}));
    EXPECT_EQ(seen[i].back().download.position, 100);
    EXPECT_EQ(seen[i].back().download.bytesDone, kLength);
  }
  // Every device was closed when RunGang returned: each can be opened again at once.
  for (const std::string& path : gang.paths) {
    EXPECT_EQ(link::ConnectDevice(gang.backend, path).status, link::ConnectStatus::Opened);
  }
}

TEST(Gang, AFaultyProgrammerFailsAloneWhileTheOthersFinish) {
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
    Gang gang({{2, c.faulty}}, 100us);
    if (c.unplugged) gang.backend.Unplug(gang.paths[2]);
    GangOptions options;
    options.ackLimit = c.failure == Failure::Timeout ? 300ms : 60s;
    const auto started = std::chrono::steady_clock::now();
    const auto results = RunGang(gang.backend, gang.paths, gang.image(), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    EXPECT_EQ(FirstFailed(results), 2u);
    const SessionResult& bad = results[2];
    EXPECT_EQ(bad.failure, c.failure);
    ASSERT_TRUE(bad.failedAt);
    EXPECT_EQ(bad.failedAt->step, c.step);
    EXPECT_EQ(bad.downloaded, c.downloaded);
    if (c.step == SessionStep::Block) {
      EXPECT_EQ(bad.failedAt->block, c.failedBlock);
      EXPECT_EQ(bad.blocksDone, c.failedBlock - 1);
    }
    for (const std::size_t i : {0, 1, 3}) {
      EXPECT_TRUE(results[i].ok()) << i << ": " << FailureName(results[i].failure);
      gang.ExpectHoldsImage(gang.paths[i]);
    }
  }
}

TEST(Gang, TheFirstFailureInTheOrderGivenSpeaksForTheGang) {
  // The second programmer fails late (a timeout), the fourth at once (not attached): the
  // second one's failure is the gang's.
  Gang gang({{1, WithFaults({{K::NoAnswer, BlockStep(1)}})}});
  gang.backend.Unplug(gang.paths[3]);
  GangOptions options;
  options.ackLimit = 300ms;
  const auto results = RunGang(gang.backend, gang.paths, gang.image(), options);
  ASSERT_EQ(FirstFailed(results), 1u);
  EXPECT_EQ(results[1].failure, Failure::Timeout);
  EXPECT_EQ(results[3].failure, Failure::NoProgrammer);
}

TEST(Gang, CancellationStopsEveryProgrammerAndClosesEachLink) {
  // The first programmer to have two blocks in asks for the stop. Every one answers block 3 only
  // after 300 ms, so none can be through block 4 by then, however the workers are scheduled.
  const link::sim::Options lateThirdBlock =
      WithFaults({{K::SlowAnswer, BlockStep(3), 0x55, true, 300ms}});
  Gang gang({{0, lateThirdBlock}, {1, lateThirdBlock}, {2, lateThirdBlock}, {3, lateThirdBlock}},
            1ms);
  std::stop_source stop;
  std::atomic<std::size_t> first{4};
  GangOptions options;
  options.cancel = stop.get_token();
  options.onProgress = [&](std::size_t member, const SessionProgress& p) {
    std::size_t none = 4;
    if (p.download.blocksDone == 2 && first.compare_exchange_strong(none, member)) {
      stop.request_stop();
    }
  };
  const auto results = RunGang(gang.backend, gang.paths, gang.image(), options);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].failure, Failure::Cancelled);
    EXPECT_FALSE(results[i].downloaded);
    const link::sim::Received r = gang.backend.ReceivedBy(gang.paths[i]);
    EXPECT_LT(r.blockSizes.size(), 4u);
    EXPECT_EQ(r.closes, r.connects);  // a link that was connected was closed again
  }
  ASSERT_LT(first.load(), 4u);
  EXPECT_EQ(gang.backend.ReceivedBy(gang.paths[first.load()]).blockSizes.size(), 2u);
}

// ----- The wait for a round -----

struct Watched {
  SimBackend backend;
  std::unique_ptr<link::DeviceWatcher> watcher = backend.watch();
  GangRoster roster;
  int looks = 0;
};

TEST(GangWait, StartsOnceEnoughProgrammersArePluggedIn) {
  Watched w;
  w.backend.Plug();
  w.backend.Plug();
  // Each look plugs in one more; only its arrival leads to the next look.
  const auto result =
      WaitForGang(w.backend, *w.watcher, w.roster, Count(4), 10s, {}, [&](const RosterLook& look) {
        ++w.looks;
        if (look.fresh.size() < 4) w.backend.Plug();
      });
  EXPECT_EQ(result.outcome, link::WaitOutcome::Ready);
  EXPECT_EQ(result.paths, (std::vector<std::string>{"sim:0", "sim:1", "sim:2", "sim:3"}));
  EXPECT_EQ(w.looks, 3);
}

TEST(GangWait, SpentProgrammersCountOnlyOnceReplaced) {
  Watched w;
  for (int i = 0; i < 4; ++i) w.backend.Plug();
  const auto first = WaitForGang(w.backend, *w.watcher, w.roster, Count(4), 0ms);
  ASSERT_EQ(first.outcome, link::WaitOutcome::Ready);

  // The operator swaps them one by one; a new one gets the old path back. A keyboard comes and
  // goes in between.
  std::vector<std::size_t> freshSeen;
  int step = 0;
  const auto next =
      WaitForGang(w.backend, *w.watcher, w.roster, Count(4), 10s, {}, [&](const RosterLook& look) {
        freshSeen.push_back(look.fresh.size());
        const int n = step++;
        if (n == 0) w.backend.RaiseUnrelated(link::DeviceEventKind::Arrival);
        if (n >= 1 && n <= 4) {
          w.backend.Unplug("sim:" + std::to_string(n - 1));
          w.backend.Plug();
        }
      });
  EXPECT_EQ(next.outcome, link::WaitOutcome::Ready);
  EXPECT_EQ(next.paths, first.paths);
  EXPECT_EQ(freshSeen, (std::vector<std::size_t>{0, 0, 1, 2, 3, 4}));

  // By path: only the one asked for, and only once replaced.
  const auto byPath = WaitForGang(w.backend, *w.watcher, w.roster, Paths({"sim:1"}), 10s, {},
                                  [&](const RosterLook& look) {
                                    if (!look.spent.empty() && look.spent.size() == 4) {
                                      w.backend.Unplug("sim:1");
                                      w.backend.Plug();
                                    }
                                  });
  EXPECT_EQ(byPath.outcome, link::WaitOutcome::Ready);
  EXPECT_EQ(byPath.paths, (std::vector<std::string>{"sim:1"}));
  EXPECT_EQ(byPath.last.spent, (std::vector<std::string>{"sim:0", "sim:2", "sim:3"}));
}

TEST(GangWait, EndsAtTheLimitOrOnCancel) {
  Watched w;
  w.backend.Plug();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForGang(w.backend, *w.watcher, w.roster, Count(2), 100ms).outcome,
            link::WaitOutcome::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);

  std::stop_source stop;
  const auto cancelled =
      WaitForGang(w.backend, *w.watcher, w.roster, Count(2), 60s, stop.get_token(),
                  [&](const RosterLook&) { stop.request_stop(); });
  EXPECT_EQ(cancelled.outcome, link::WaitOutcome::Cancelled);
  EXPECT_EQ(cancelled.last.fresh.size(), 1u);
}

}  // namespace
}  // namespace tessaline::protocol
