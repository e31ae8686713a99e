// The Linux backend against real programmers, where any are attached.

#include <gtest/gtest.h>

#include "link/hid_backend.h"

namespace tessaline::link {
namespace {

// Needs a real programmer; where none is attached it says so and skips.
TEST(HidapiBackend, EnumeratesAttachedProgrammers) {
  auto backend = MakeHidapiBackend();
  const auto found = backend->enumerate();
  if (found.empty()) GTEST_SKIP() << "no programmer (USB 10c4:8468) attached";
  for (const auto& info : found) {
    SCOPED_TRACE(info.path);
    EXPECT_EQ(info.path.rfind("/dev/hidraw", 0), 0u);
    HidStatus status = HidStatus::Ok;
    auto connection = backend->open(info.path, status);
    if (info.accessible) {
      EXPECT_EQ(status, HidStatus::Ok);
      EXPECT_TRUE(connection);
    } else {
      EXPECT_EQ(status, HidStatus::PermissionDenied);
    }
  }
}

}  // namespace
}  // namespace tessaline::link
