// The presenters' work beside the UI thread (UiWorker) over a fake view: the calls queued for an
// owner that has gone are dropped, a stop ends the work's waits and joins its thread, and the end
// of a stopped work never waits for the work started after it.

#include "presenter/ui_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "tests/presenter/fake_view.h"

namespace tessaline::presenter {
namespace {

using namespace std::chrono_literals;

// Far longer than any test runs: a work that waits this long was not stopped.
constexpr auto kLongWait = 60s;

// Waits until `stop` is requested, kLongWait at most; true when the stop ended the wait.
bool WaitForStop(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  const auto start = std::chrono::steady_clock::now();
  never.wait_for(lock, stop, kLongWait, [] { return false; });
  return std::chrono::steady_clock::now() - start < kLongWait;
}

TEST(UiWorker, CallsQueuedForAnOwnerThatHasGoneAreDropped) {
  testing::FakeView view;
  int ran = 0;
  bool stoppedByOwner = false;
  {
    UiWorker worker(view);
    worker.Post([&] { ++ran; });
    worker.Start([&](std::stop_token stop) -> std::function<void()> {
      worker.Post([&] { ++ran; });
      stoppedByOwner = WaitForStop(stop);
      return [&] { ++ran; };
    });
  }  // the owner goes with its work waiting, and the calls above queued in the view
  EXPECT_TRUE(stoppedByOwner);
  view.Pump();
  EXPECT_EQ(ran, 0);
}

TEST(UiWorker, TheEndRunsOnTheUiThreadWithTheThreadJoined) {
  testing::FakeView view;
  UiWorker worker(view);
  std::vector<std::string> calls;
  bool runningAtEnd = true;
  worker.Start([&](std::stop_token) -> std::function<void()> {
    worker.Post([&] { calls.push_back("news"); });
    return [&] {
      calls.push_back("end");
      runningAtEnd = worker.running();
    };
  });
  EXPECT_TRUE(worker.running()) << "until its end is handled";
  ASSERT_TRUE(view.WaitFor([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls, (std::vector<std::string>{"news", "end"}));
  EXPECT_FALSE(runningAtEnd);
}

TEST(UiWorker, StopEndsTheWaitsAndJoinsAndTheStaleEndLeavesTheNextWorkAlone) {
  testing::FakeView view;
  UiWorker worker(view);
  bool firstStopped = false;
  int ends = 0;
  worker.Start([&](std::stop_token stop) -> std::function<void()> {
    firstStopped = WaitForStop(stop);
    return [&] { ++ends; };
  });
  worker.Stop();
  EXPECT_TRUE(firstStopped);
  EXPECT_FALSE(worker.running());

  // The first work's end is still queued when the next starts: handling it must not wait for the
  // next thread (which only a stop ends).
  bool secondStopped = false;
  worker.Start([&](std::stop_token stop) -> std::function<void()> {
    secondStopped = WaitForStop(stop);
    return nullptr;
  });
  view.Pump();
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(worker.running());
  worker.RequestStop();
  ASSERT_TRUE(view.WaitFor([&] { return !worker.running(); }));
  EXPECT_TRUE(secondStopped);
}

}  // namespace
}  // namespace tessaline::presenter
