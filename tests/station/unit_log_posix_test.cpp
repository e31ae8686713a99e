// The unit log on a disk that fills in the middle of a record, made with a POSIX file size limit,
// and a log deleted or replaced while it is open (Windows refuses both while the station has it).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>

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

// Deleted, renamed away or replaced by another file: the open file is no longer the log anyone
// reads, so no record goes to it (nor to the new file, which this station never opened).
TEST(UnitLog, ALogDeletedOrReplacedTakesNoMoreRecords) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
    const char* left;  // what the log's path holds afterwards; nullptr: nothing
  };
  const Case cases[] = {
      {"deleted", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, nullptr},
      {"renamed away",
       [](const std::filesystem::path& p) { std::filesystem::rename(p, p.string() + ".old"); },
       nullptr},
      {"replaced",
       [](const std::filesystem::path& p) {
         const std::filesystem::path other = p.string() + ".new";
         std::ofstream(other) << "{\"other\":1}\n";
         std::filesystem::rename(other, p);
       },
       "{\"other\":1}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto path = dir.Write("units.jsonl", "{\"a\":1}\n");
    LogOpenResult opened = OpenUnitLog(path);
    ASSERT_EQ(opened.problem, LogOpenProblem::None);
    ASSERT_TRUE(opened.log->Append("{\"b\":2}").ok());
    c.change(path);
    const LogWriteResult written = opened.log->Append("{\"c\":3}");
    EXPECT_FALSE(written.ok());
    EXPECT_TRUE(written.gone);
    EXPECT_EQ(written.osError, OsError::Errno(ENOENT));
    if (c.left) {
      EXPECT_EQ(ReadWholeFile(path), c.left);
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

}  // namespace
}  // namespace tessaline::station
