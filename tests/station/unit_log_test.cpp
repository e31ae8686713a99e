// The unit log on disk (what it refuses, a cut-off line ended, one station at a time), its records
// and its CSV export. The full disk, made with a POSIX file size limit, is in
// unit_log_posix_test.cpp.

#include "station/unit_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "station/log_csv.h"
#include "station/unit_record.h"
#include "tests/hex_fixture.h"
#include "tests/platform.h"

namespace tessaline::station {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

TEST(UnitLog, RefusesWhatCannotHoldRecords) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  struct Case {
    std::filesystem::path path;
    LogOpenProblem problem;
  };
  std::vector<Case> cases = {
      {dir.path() / "folder", LogOpenProblem::NotAFile},
      {dir.path() / "missing" / "units.jsonl", LogOpenProblem::CannotOpen},
      {testing::kOnWindows ? "NUL" : "/dev/full", LogOpenProblem::NotAFile},
  };
  if (testing::MakeFifo(dir.path() / "fifo")) {
    cases.push_back({dir.path() / "fifo", LogOpenProblem::NotAFile});  // must not hang either
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const LogOpenResult opened = OpenUnitLog(c.path);
    EXPECT_EQ(opened.problem, c.problem);
    EXPECT_EQ(opened.log, nullptr);
  }
}

TEST(UnitLog, AppendsWholeLinesAndIsHeldByOneStationAtATime) {
  TempDir dir;
  const auto path = dir.Write("units.jsonl", "{\"a\":1}\n{\"cut\":");  // a power cut mid-write
  {
    LogOpenResult opened = OpenUnitLog(path);
    ASSERT_EQ(opened.problem, LogOpenProblem::None);
    EXPECT_TRUE(opened.endedCutLine);
    EXPECT_EQ(OpenUnitLog(path).problem, LogOpenProblem::InUse);
    ASSERT_TRUE(opened.log->Append("{\"b\":2}").ok());
  }
  EXPECT_EQ(ReadWholeFile(path), "{\"a\":1}\n{\"cut\":\n{\"b\":2}\n");
  const LogOpenResult again = OpenUnitLog(path);
  EXPECT_EQ(again.problem, LogOpenProblem::None) << "released with the log";
  EXPECT_FALSE(again.endedCutLine);
}

TEST(UnitRecord, LineHoldsTheFieldsAndNeverRawBytes) {
  UnitRecord r;
  r.time = "2025-03-14T09:26:53+01:00";
  r.programmer = "/dev/hidraw3";
  r.serial = "\xff\xfe";  // a device's serial that is not UTF-8
  r.outcome = Failure::Timeout;
  r.failedAt = protocol::StepFailure{.step = protocol::SessionStep::Block,
                                     .failure = Failure::Timeout,
                                     .block = 3,
                                     .blocks = 4,
                                     .address = 0x400};
  r.message = "no answer";
  r.seconds = 1.23456;
  const nlohmann::json j = nlohmann::json::parse(RecordLine(r));
  EXPECT_EQ(j["serial"], "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(j["outcome"], "timeout");
  EXPECT_EQ(j["exitCode"], 8);
  EXPECT_EQ(j["seconds"], 1.235);
  EXPECT_EQ(j["failedStep"]["step"], "block");
  EXPECT_EQ(j["failedStep"]["block"], 3);
  EXPECT_EQ(j["failedStep"]["address"], 0x400);
  EXPECT_EQ(RecordLine(r).find('\n'), std::string::npos);
}

TEST(LogCsv, OneRowPerRecordQuotedAndSafeForSpreadsheets) {
  std::istringstream log(
      "{\"time\":\"t1\",\"programmer\":\"/dev/hidraw3\",\"serial\":\"=HYPERLINK(1)\","
      "\"length\":1792,\"outcome\":\"ok\",\"seconds\":0.05}\n"
      "\n"
      "{\"time\":\"t2\",\"serial\":\"-5\",\"message\":\"said \\\"no\\\", twice\\nthen left\","
      "\"failedStep\":{\"step\":\"block\",\"block\":3,\"sent\":true},\"extra\":true}\r\n"
      "{\"time\":\"t3\",\"cut\n"
      "[1,2]\n");
  std::ostringstream csv;
  const CsvExport exported = LogToCsv(log, csv);
  EXPECT_EQ(exported.rows, 2u);
  EXPECT_EQ(exported.skipped, (std::vector<std::size_t>{4, 5}));
  EXPECT_EQ(csv.str(),
            "time,programmer,serial,file,length,crc16,model,code,outcome,exitCode,downloaded,"
            "blocks,blocksDone,seconds,failedStep,message,unitId,host,job,jobSha256\r\n"
            "t1,/dev/hidraw3,'=HYPERLINK(1),,1792,,,,ok,,,,,0.05,,,,,,\r\n"
            "t2,,'-5,,,,,,,,,,,,block 3,\"said \"\"no\"\", twice\nthen left\",,,,\r\n");
}

// Whichever field holds it, a formula reaches the spreadsheet as text; numbers stay numbers.
TEST(LogCsv, EveryTextCellIsGuardedAgainstFormulas) {
  const std::string formula = "=cmd|' /C calc'!A0";
  const std::string starts[] = {"=", "+", "-", "@", "\t", "\r"};
  for (const std::string_view column : kCsvColumns) {
    for (const std::string& start : starts) {
      SCOPED_TRACE(std::string(column) + " starting with " + nlohmann::json(start).dump());
      const std::string text = start + formula.substr(1);
      nlohmann::json record = {{"time", "t"}, {"length", -5}, {"seconds", 0.5}};
      record[std::string(column)] = text;
      if (column == "failedStep") record[std::string(column)] = {{"step", text}, {"block", 3}};
      std::istringstream log(record.dump() + "\n");
      std::ostringstream csv;
      LogToCsv(log, csv);
      const std::string row = csv.str().substr(csv.str().find("\r\n") + 2);
      EXPECT_NE(row.find("'" + text), std::string::npos) << row;
      if (column != "length" && column != "seconds") {
        EXPECT_NE(row.find(",-5,"), std::string::npos) << "a number was guarded: " << row;
      }
    }
  }
}

}  // namespace
}  // namespace tessaline::station
