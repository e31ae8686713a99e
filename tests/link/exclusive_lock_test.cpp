// The hold on a device node that keeps a programmer to one session across processes, on an
// ordinary file standing in for the node: the lock the Linux backend takes before it sends a
// report.

#include "link/exclusive_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tessaline::link {
namespace {

class ExclusiveLock : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessaline-node-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    node_ = pattern;
  }
  void TearDown() override { std::filesystem::remove(node_); }
  int OpenNode() const { return ::open(node_.c_str(), O_RDWR | O_CLOEXEC); }

  std::string node_;
};

TEST_F(ExclusiveLock, ASecondOpenInThisProcessIsRefusedUntilTheFirstCloses) {
  const int first = OpenNode();
  const int second = OpenNode();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(LockExclusive(first), HidStatus::Ok);
  EXPECT_EQ(LockExclusive(second), HidStatus::InUse);
  ::close(first);
  EXPECT_EQ(LockExclusive(second), HidStatus::Ok);
  ::close(second);
}

// Another process holds the node: refused at once, and free again once that process has ended
// (however it ended: the kernel lets go with its last descriptor).
TEST_F(ExclusiveLock, AnotherProcessHoldingTheNodeIsInUseUntilItEnds) {
  int locked[2];
  int release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(locked[0]);
    ::close(release[1]);  // so that the parent's close is the end of the pipe
    const int fd = OpenNode();
    const char result = fd >= 0 && LockExclusive(fd) == HidStatus::Ok ? 'L' : 'F';
    (void)!::write(locked[1], &result, 1);
    char c;
    (void)!::read(release[0], &c, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(locked[1]);
  ::close(release[0]);
  char result = 0;
  ASSERT_EQ(::read(locked[0], &result, 1), 1);
  ASSERT_EQ(result, 'L');

  const int fd = OpenNode();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(LockExclusive(fd), HidStatus::InUse);

  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(LockExclusive(fd), HidStatus::Ok);
  ::close(fd);
  ::close(locked[0]);
}

}  // namespace
}  // namespace tessaline::link
