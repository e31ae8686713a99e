// The unit log on Windows on a disk that fills in the middle of a record (a size limit given to
// the log itself: Windows has no file size limit of the process).

#include "station/unit_log_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/hex_fixture.h"

namespace tessaline::station {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

// The write fails after part of the record went in: that part is taken back out (which needs the
// right to set the end of file, not the right to append alone), the error is Windows' own, and
// the next record that fits starts its own line.
TEST(UnitLog, ARecordTheDiskCannotTakeIsTakenBackWhole) {
  TempDir dir;
  const auto path = dir.Write("units.jsonl", "{\"a\":1}\n");
  LogOpenResult opened = OpenUnitLogWithSizeLimit(path, 20);
  ASSERT_EQ(opened.problem, LogOpenProblem::None);
  const LogWriteResult written = opened.log->Append(std::string(40, 'x'));
  EXPECT_EQ(written.osError, OsError::Win32(ERROR_DISK_FULL));
  EXPECT_EQ(ReadWholeFile(path), "{\"a\":1}\n");
  EXPECT_TRUE(opened.log->Append("{\"b\":2}").ok());
  EXPECT_EQ(ReadWholeFile(path), "{\"a\":1}\n{\"b\":2}\n");
}

}  // namespace
}  // namespace tessaline::station
