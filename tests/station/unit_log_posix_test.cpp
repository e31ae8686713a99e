// The unit log on a disk that fills in the middle of a record, made with a POSIX file size limit.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "station/unit_log.h"
#include "tests/hex_fixture.h"

namespace tessaline::station {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

// A disk that fills in the middle of a record, made with a file size limit (no privileges
// needed): the write fails, the part that went in is taken back, and the error is the system's.
TEST(UnitLog, ARecordTheDiskCannotTakeIsTakenBackWhole) {
  TempDir dir;
  const auto path = dir.Write("units.jsonl", "{\"a\":1}\n");
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh: no threads forked
  const auto appendOnFullDisk = [&path] {
    ::signal(SIGXFSZ, SIG_IGN);
    LogOpenResult opened = OpenUnitLog(path);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 20;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const LogWriteResult written = opened.log->Append(std::string(40, 'x'));
    const bool whole = ReadWholeFile(path) == "{\"a\":1}\n";
    std::_Exit(!written.ok() && written.osError == OsError::Errno(EFBIG) && whole ? 0 : 1);
  };
  EXPECT_EXIT(appendOnFullDisk(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessaline::station
