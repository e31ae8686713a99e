// The console's control handler on Windows, called as Windows calls it: on a thread of its own.
// A close, logoff or shutdown cancels the command at once, and the handler returns (which lets
// Windows end the process) only once the command's records are written, or after its limit.

#include "cli/interrupt_cancel_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>

#include "cli/interrupt_cancel.h"

namespace tessaline::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using interrupt_platform::HandleConsoleControl;

// True once `token` is stopped, within `limit`.
bool StoppedWithin(std::stop_token token, std::chrono::milliseconds limit) {
  std::mutex mutex;
  std::condition_variable stopped;
  bool done = false;
  const std::stop_callback onStop(token, [&] {
    const std::lock_guard lock(mutex);
    done = true;
    stopped.notify_all();
  });
  std::unique_lock lock(mutex);
  return stopped.wait_for(lock, limit, [&] { return done; });
}

TEST(ConsoleControl, CloseLogoffAndShutdownCancelAndWaitForTheRecords) {
  for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    InterruptCancel interrupt;
    auto handled = std::async(std::launch::async, [event] {
      return HandleConsoleControl(event, std::chrono::milliseconds(10s));
    });
    EXPECT_TRUE(StoppedWithin(interrupt.token(), 2s)) << "no cancel";
    EXPECT_FALSE(interrupt.abandonToken().stop_requested());
    // The command is still writing its records: the process must not end yet.
    EXPECT_EQ(handled.wait_for(200ms), std::future_status::timeout);
    const auto finished = Clock::now();
    interrupt.Finished();
    ASSERT_EQ(handled.wait_for(2s), std::future_status::ready);
    EXPECT_LT(Clock::now() - finished, 1s);
    EXPECT_EQ(handled.get(), TRUE);
  }
}

// A command that does not finish in time: the handler returns at its limit all the same, and
// one that comes once the command has finished returns at once.
TEST(ConsoleControl, TheWaitForTheRecordsIsBounded) {
  {
    const InterruptCancel interrupt;
    const auto start = Clock::now();
    EXPECT_EQ(HandleConsoleControl(CTRL_CLOSE_EVENT, 300ms), TRUE);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3s);
    EXPECT_TRUE(StoppedWithin(interrupt.token(), 2s));
  }
  InterruptCancel interrupt;
  interrupt.Finished();
  const auto start = Clock::now();
  EXPECT_EQ(HandleConsoleControl(CTRL_SHUTDOWN_EVENT, 10s), TRUE);
  EXPECT_LT(Clock::now() - start, 1s);
}

// Ctrl-C and Ctrl-Break never wait: the first cancels, the second abandons the last waits, the
// third goes on to the default handler (FALSE), which ends the process.
TEST(ConsoleControl, CtrlCAndCtrlBreakReturnAtOnce) {
  const InterruptCancel interrupt;
  EXPECT_EQ(HandleConsoleControl(CTRL_C_EVENT, 10s), TRUE);
  EXPECT_TRUE(StoppedWithin(interrupt.token(), 2s));
  EXPECT_EQ(HandleConsoleControl(CTRL_BREAK_EVENT, 10s), TRUE);
  EXPECT_TRUE(StoppedWithin(interrupt.abandonToken(), 2s));
  EXPECT_EQ(HandleConsoleControl(CTRL_C_EVENT, 10s), FALSE);
  EXPECT_EQ(HandleConsoleControl(3, 10s), FALSE);  // not an event it knows
}

}  // namespace
}  // namespace tessaline::cli
