// Waiting for a programmer to be plugged in: woken by arrivals, not by the clock; ended by its
// limit, a cancellation or a failed wait.

#include "link/wait_for_programmer.h"

#include <gtest/gtest.h>

#include <thread>

#include "sim/sim_backend.h"

namespace tessaline::link {
namespace {

using namespace std::chrono_literals;
using sim::SimBackend;

TEST(WaitForProgrammer, EndsOnTheArrivalItWaitsFor) {
  SimBackend backend;
  auto watcher = backend.watch();
  // Already there: no wait at all.
  backend.Plug();
  EXPECT_EQ(WaitForProgrammer(backend, *watcher, 0ms).outcome, WaitOutcome::Ready);
  backend.Unplug("sim:0");

  // A keyboard, then another programmer than the one asked for, then the one asked for.
  std::jthread plugger([&] {
    std::this_thread::sleep_for(20ms);
    backend.RaiseUnrelated(DeviceEventKind::Arrival);
    std::this_thread::sleep_for(20ms);
    backend.Plug();  // sim:0
    std::this_thread::sleep_for(20ms);
    backend.Plug();  // sim:1
  });
  EXPECT_EQ(WaitForProgrammer(backend, *watcher, 60s, std::string("sim:1")).outcome,
            WaitOutcome::Ready);
  EXPECT_EQ(backend.enumerate().size(), 2u);
}

TEST(WaitForProgrammer, EndsAtTheLimitOnCancelOrWhenTheWaitFails) {
  SimBackend backend;
  auto watcher = backend.watch();
  backend.RaiseUnrelated(DeviceEventKind::Arrival);
  EXPECT_EQ(WaitForProgrammer(backend, *watcher, 30ms).outcome, WaitOutcome::TimedOut);

  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_EQ(WaitForProgrammer(backend, *watcher, 60s, {}, stop.get_token()).outcome,
            WaitOutcome::Cancelled);
  canceller.join();
  // Cancelled before it began: no look at all.
  EXPECT_EQ(WaitForProgrammer(backend, *watcher, 60s, {}, stop.get_token()).outcome,
            WaitOutcome::Cancelled);

  // A watcher whose object the platform cannot wait on: an error, reported at once with its
  // reason, not a timeout at the limit.
  struct Broken final : DeviceWatcher {
    Waitable waitable() const override { return {1 << 20}; }  // no such descriptor
    std::vector<DeviceEvent> takeEvents() override { return {}; }
  } broken;
  const auto started = std::chrono::steady_clock::now();
  const WaitResult failed = WaitForProgrammer(backend, broken, 60s);
  EXPECT_EQ(failed.outcome, WaitOutcome::Failed);
  EXPECT_TRUE(failed.osError.failed());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

}  // namespace
}  // namespace tessaline::link
