// The Windows backend on a machine without a programmer (as under wine in CI): it enumerates
// cleanly, refuses what is not there, and its hotplug watcher starts and stops at once.

#include <gtest/gtest.h>
#include <windows.h>

#include "link/discovery.h"
#include "link/hid_backend.h"
#include "link/win32_hid.h"
#include "tests/programmer_fixture.h"

namespace tessaline::link {
namespace {

using namespace std::chrono_literals;

TEST(Win32Backend, WithoutAProgrammerNothingIsListedAndNothingOpens) {
  auto backend = MakeSystemBackend();
  // Other HID devices may be present; none of them is listed as a programmer.
  EXPECT_TRUE(backend->enumerate().empty());
  EXPECT_EQ(ConnectDevice(*backend).status, ConnectStatus::NoProgrammer);

  HidStatus status = HidStatus::Ok;
  EXPECT_EQ(backend->open("\\\\?\\hid#vid_10c4&pid_8468#0&0&0&0#{4d1e55b2-f16f-11cf-88cb-"
                          "001111000030}",
                          status),
            nullptr);
  EXPECT_EQ(status, HidStatus::NotFound);
}

TEST(Win32Backend, WatcherStartsQuietAndStopsAtOnce) {
  auto backend = MakeSystemBackend();
  const auto started = std::chrono::steady_clock::now();
  auto watcher = backend->watch();
  ASSERT_NE(watcher, nullptr);
  EXPECT_FALSE(testing::EventsPending(*watcher, 50ms));
  EXPECT_TRUE(watcher->takeEvents().empty());
  watcher.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(Win32Backend, PathsAreKeptInOneSpelling) {
  EXPECT_EQ(NormalDevicePath(L"\\\\?\\HID#VID_10C4&PID_8468#7&1A2B&0&0000#{4D1E55B2-F16F}"),
            "\\\\?\\hid#vid_10c4&pid_8468#7&1a2b&0&0000#{4d1e55b2-f16f}");
  // Only ASCII letters change; anything else passes through as UTF-8.
  EXPECT_EQ(NormalDevicePath(L"A\u00C9\u56FA"), "a\u00C9\u56FA");
}

}  // namespace
}  // namespace tessaline::link
