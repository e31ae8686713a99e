// tessaline-cli download --dump-reports, run as the user runs it, against the simulated
// programmer.

#include <gtest/gtest.h>

#include <string>

#include "cli/exit_codes.h"
#include "tests/cli/run_cli.h"
#include "tests/hex_fixture.h"

namespace tessaline::cli {
namespace {

using testing::CliRun;
using testing::ReadWholeFile;
using testing::RunCli;
using testing::TempDir;

// A 2000-byte image: connect, begin, header, blocks of 512, 512, 512 and 465 bytes, close.
struct Download {
  TempDir dir;
  std::string image = testing::WriteBankSet(dir, "unit", 2000).string();
  std::filesystem::path dumps = dir.path() / "dumps" / "unit-1";
  std::string raw() const { return ReadWholeFile(dumps / "OUT_ReportOutput.txt"); }
  std::string parsed() const { return ReadWholeFile(dumps / "OUT_ReportOutputParsed.txt"); }
  CliRun Run(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {
        "download", image, "--chip", "C8051F320", "--simulate", "--dump-reports", dumps.string()};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  }
};

TEST(CliDumpReports, WritesEveryReportOfTheDownload) {
  const Download d;
  const CliRun run = d.Run();
  ASSERT_EQ(run.exitCode, kExitOk) << run.err;

  const std::string raw = d.raw();
  EXPECT_EQ(raw.size(), 40u * 185u);         // 4 commands + 9 reports for each of the 4 blocks
  EXPECT_EQ(raw.substr(0, 9), "02 01 55 ");  // connect
  EXPECT_EQ(raw.substr(39 * 185, 9), "02 01 ff ");  // close

  const std::string parsed = d.parsed();
  EXPECT_EQ(parsed.substr(0, 11), "01 55:U  \r\n");
  EXPECT_EQ(parsed.substr(11, 11), "01 02:\x02  \r\n");  // begin
  // 1 + 1 + 5 + 2001 + 1 data bytes: the last block carries one byte more than the image.
  EXPECT_EQ(parsed.substr(parsed.size() - 8), "00002009");
}

TEST(CliDumpReports, FailedDownloadStillLeavesItsDumpsAndKeepsItsExitCode) {
  const Download d;
  // No answer to the second data block.
  const CliRun run = d.Run({"--simulate-fault", "noanswer@4", "--timeout", "200"});
  EXPECT_EQ(run.exitCode, kExitTimeout) << run.err;
  const std::string raw = d.raw();
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(raw.size() % 185, 0u);
  EXPECT_GE(raw.size() / 185, 21u);  // connect, begin, header and two blocks at least
  EXPECT_EQ(raw.find("02 01 55 "), 0u);
}

TEST(CliDumpReports, DumpThatCannotBeWrittenIsAnIoFailure) {
  Download d;
  d.dumps = d.dir.Write("in-the-way", "not a folder");
  const CliRun run = d.Run();
  EXPECT_EQ(run.exitCode, kExitIo);
  EXPECT_NE(run.out.find("download complete"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("cannot write the report dump '" + d.dumps.string() + "'"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace tessaline::cli
