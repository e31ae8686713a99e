// Waiting for a programmer to be plugged in: woken by arrivals, not by the clock.

#include "link/wait_for_programmer.h"

#include <gtest/gtest.h>

#include <thread>

#include "link/sim_programmer.h"

namespace tessaline::link {
namespace {

using namespace std::chrono_literals;
using sim::SimBackend;

TEST(WaitForProgrammer, EndsOnTheArrivalItWaitsFor) {
  SimBackend backend;
  auto watcher = backend.watch();
  // Already there: no wait at all.
  backend.Plug();
  EXPECT_EQ(WaitForProgrammer(backend, *watcher, 0ms), WaitOutcome::Attached);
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
  EXPECT_EQ(WaitForProgrammer(backend, *watcher, 60s, std::string("sim:1")),
            WaitOutcome::Attached);
  EXPECT_EQ(backend.enumerate().size(), 2u);
}

TEST(WaitForProgrammer, EndsAtTheLimitOrOnCancel) {
  SimBackend backend;
  auto watcher = backend.watch();
  backend.RaiseUnrelated(DeviceEventKind::Arrival);
  EXPECT_EQ(WaitForProgrammer(backend, *watcher, 30ms), WaitOutcome::TimedOut);

  WakeSignal cancel;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    cancel.Raise();
  });
  EXPECT_EQ(WaitForProgrammer(backend, *watcher, 60s, {}, cancel.waitable()),
            WaitOutcome::Cancelled);
}

}  // namespace
}  // namespace tessaline::link
