// The portable wait and the wake signal, the same on every platform: readiness in the order
// given, the limit, a stop token, and a polling watcher built on them.

#include "link/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "link/polling_watcher.h"
#include "tests/programmer_fixture.h"

namespace tessaline::link {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous bound for "ended at once" on a loaded machine (sanitizer builds, wine, two shared
// cores); the waits it bounds would otherwise last a minute.
constexpr auto kSlack = 5s;

TEST(WaitAny, ReportsTheFirstReadyObjectInTheOrderGiven) {
  WakeSignal a, b;
  const Waitable objects[] = {Waitable{}, a.waitable(), b.waitable()};
  b.Raise();
  WaitAnyResult r = WaitAny(objects, 60s);
  EXPECT_EQ(r.outcome, WaitAnyOutcome::Ready);
  EXPECT_EQ(r.index, 2u);
  a.Raise();
  r = WaitAny(objects, 60s);
  EXPECT_EQ(r.outcome, WaitAnyOutcome::Ready);
  EXPECT_EQ(r.index, 1u);
  // A raised signal stays raised until cleared, however often it is waited on.
  EXPECT_TRUE(a.Raised());
  a.Clear();
  b.Clear();
  EXPECT_FALSE(a.Raised());
  EXPECT_EQ(WaitAny(objects, 0ms).outcome, WaitAnyOutcome::TimedOut);
}

TEST(WaitAny, EndsAtItsLimitAndNotBefore) {
  WakeSignal never;
  const Waitable objects[] = {never.waitable()};
  for (const auto limit : {0ms, 1ms, 120ms}) {
    const auto started = Clock::now();
    EXPECT_EQ(WaitAny(objects, limit).outcome, WaitAnyOutcome::TimedOut) << limit.count();
    const auto took = Clock::now() - started;
    EXPECT_GE(took, limit);
    EXPECT_LT(took, limit + kSlack);
  }
  // Nothing valid to wait on: only the limit ends it.
  const auto started = Clock::now();
  EXPECT_EQ(WaitAny({}, 30ms).outcome, WaitAnyOutcome::TimedOut);
  EXPECT_GE(Clock::now() - started, 30ms);
}

TEST(WaitAny, WakesOnARaiseFromAnotherThreadAndOnAStopToken) {
  WakeSignal raised;
  const Waitable objects[] = {raised.waitable()};
  std::jthread raiser([&] {
    std::this_thread::sleep_for(20ms);
    raised.Raise();
  });
  auto started = Clock::now();
  EXPECT_EQ(WaitAny(objects, kNoLimit).outcome, WaitAnyOutcome::Ready);
  EXPECT_LT(Clock::now() - started, kSlack);

  std::stop_source stop;
  WakeSignal woken;
  const StopWake wake(stop.get_token(), woken);
  const Waitable stopObjects[] = {woken.waitable()};
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  started = Clock::now();
  EXPECT_EQ(WaitAny(stopObjects, kNoLimit).outcome, WaitAnyOutcome::Ready);
  EXPECT_LT(Clock::now() - started, kSlack);
}

// A list of devices the test changes while the watcher looks at it.
struct FakeBus {
  std::mutex mutex;
  std::vector<std::string> present;
  std::atomic<int> looks{0};
  DeviceLister Lister() {
    return [this] {
      ++looks;
      std::lock_guard lock(mutex);
      return present;
    };
  }
  void Set(std::vector<std::string> paths) {
    std::lock_guard lock(mutex);
    present = std::move(paths);
  }
};

std::vector<DeviceEvent> EventsWithin(DeviceWatcher& watcher, std::chrono::milliseconds limit) {
  if (!testing::EventsPending(watcher, limit)) return {};
  return watcher.takeEvents();
}

TEST(PollingWatcher, ReportsWhatArrivedAndLeftSinceItsLastLook) {
  FakeBus bus;
  bus.Set({"a", "b"});
  auto watcher = MakePollingWatcher(bus.Lister(), 10ms);
  // What was there at the start is not an arrival.
  EXPECT_TRUE(EventsWithin(*watcher, 100ms).empty());

  bus.Set({"b", "c"});
  std::vector<DeviceEvent> events = EventsWithin(*watcher, 60s);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, DeviceEventKind::Arrival);
  EXPECT_EQ(events[0].path, "c");
  EXPECT_EQ(events[1].kind, DeviceEventKind::Removal);
  EXPECT_EQ(events[1].path, "a");
  EXPECT_FALSE(testing::EventsPending(*watcher, 0ms));
}

TEST(PollingWatcher, StopsAtOnceAndLooksNoMore) {
  FakeBus bus;
  auto watcher = MakePollingWatcher(bus.Lister(), 1h);
  const auto started = Clock::now();
  watcher.reset();
  EXPECT_LT(Clock::now() - started, kSlack);
  EXPECT_EQ(bus.looks.load(), 1);
}

}  // namespace
}  // namespace tessaline::link
