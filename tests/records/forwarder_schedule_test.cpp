// The forwarder's back-off: how long it waits between tries while the server is away. Short
// enough that records arrive within a few seconds of the server's return however long it was
// away, never a busy loop.

#include <gtest/gtest.h>

#include "records/forwarder.h"

namespace tessaline::records {
namespace {

using namespace std::chrono_literals;

TEST(ForwarderBackoff, DoublesToItsCapAndStartsAgainOnceATryWorks) {
  const ForwarderOptions defaults;
  Backoff backoff(defaults.retryMin, defaults.retryMax);
  EXPECT_EQ(backoff.Failed(), 500ms);
  EXPECT_EQ(backoff.Failed(), 1000ms);
  EXPECT_EQ(backoff.Failed(), 2000ms);
  // An outage of hours: a try every 2 s, never longer, never shorter than the first wait.
  for (int i = 0; i < 10000; ++i) {
    const auto wait = backoff.Failed();
    ASSERT_EQ(wait, 2000ms) << "after " << i + 3 << " failed tries";
  }
  backoff.Reset();
  EXPECT_EQ(backoff.Failed(), 500ms);

  // Bounds given the wrong way round wait the least, not nothing.
  Backoff inverted(300ms, 100ms);
  EXPECT_EQ(inverted.Failed(), 300ms);
  EXPECT_EQ(inverted.Failed(), 300ms);
}

}  // namespace
}  // namespace tessaline::records
