// The unit log on disk (what it refuses, a cut-off line ended, one station at a time), its records
// and its CSV export. The full disk, made with a POSIX file size limit, is in
// unit_log_posix_test.cpp.

#include "station/unit_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "station/log_csv.h"
#include "station/log_file.h"
#include "station/unit_record.h"
#include "tests/hex_fixture.h"
#include "tests/platform.h"

namespace tessaline::station {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

// A refusal must name its problem and leave the log pointer null, so a caller can rely on either
// sign.
TEST(UnitLog, RefusesWhatCannotHoldRecords) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  struct Case {
    std::filesystem::path path;
    LogOpenProblem problem;
  };
  // The two problems are told apart by what stands at the path: a folder or a device exists but is
  // no regular file, while the second path fails because its parent folder was never made.
  std::vector<Case> cases = {
      {dir.path() / "folder", LogOpenProblem::NotAFile},
      {dir.path() / "missing" / "units.jsonl", LogOpenProblem::CannotOpen},
      {testing::kOnWindows ? "NUL" : "/dev/full", LogOpenProblem::NotAFile},
  };
  // Opening a FIFO can block until the other end is opened, so the kind of file has to be found
  // out without waiting. Where no FIFO can be made, the case is left out.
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
    // The block bounds the life of the first log: the second open inside it must find the file in
    // use, and the open after it must succeed because the log has been destroyed.
    LogOpenResult opened = OpenUnitLog(path);
    ASSERT_EQ(opened.problem, LogOpenProblem::None);
    EXPECT_TRUE(opened.endedCutLine);
    EXPECT_EQ(OpenUnitLog(path).problem, LogOpenProblem::InUse);
    ASSERT_TRUE(opened.log->Append("{\"b\":2}").ok());
  }
  // The cut line is kept and only given its newline, so the new record starts a line of its own
  // instead of being glued to the fragment.
  EXPECT_EQ(ReadWholeFile(path), "{\"a\":1}\n{\"cut\":\n{\"b\":2}\n");
  const LogOpenResult again = OpenUnitLog(path);
  EXPECT_EQ(again.problem, LogOpenProblem::None) << "released with the log";
  EXPECT_FALSE(again.endedCutLine);
}

// A file in memory whose write, cut back and flush fail when told; a failed write leaves the
// first half of its text, as a disk that fills in the middle of a record does.
struct MemoryLogFile final : LogFile {
  std::string* content;
  bool* failWrite;
  bool* failTruncate;
  MemoryLogFile(std::string* c, bool* w, bool* t) : content(c), failWrite(w), failTruncate(t) {}
  End FindEnd() override { return {.size = content->size()}; }
  OsError Write(std::uint64_t at, std::string_view text) override {
    content->resize(at);
    if (*failWrite) {
      content->append(text.substr(0, text.size() / 2));
      return OsError::Errno(ENOSPC);
    }
    content->append(text);
    return {};
  }
  OsError Truncate(std::uint64_t size) override {
    if (*failTruncate) return OsError::Errno(EIO);
    content->resize(size);
    return {};
  }
  OsError Flush() override { return {}; }
};

// The record's rules, the same on every platform: a failed record is taken back out; one that
// cannot be taken back is ended by the next record, so that no record shares a line.
TEST(UnitLog, AFailedRecordIsTakenBackElseEndedByTheNext) {
  std::string content = "cut";
  bool failWrite = false, failTruncate = false;
  LogOpenResult opened =
      OpenedUnitLog(std::make_unique<MemoryLogFile>(&content, &failWrite, &failTruncate), true);
  ASSERT_TRUE(opened.log);
  EXPECT_TRUE(opened.endedCutLine);
  EXPECT_EQ(content, "cut\n");

  failWrite = true;
  EXPECT_EQ(opened.log->Append("second").osError, OsError::Errno(ENOSPC));
  EXPECT_EQ(content, "cut\n");  // taken back

  failTruncate = true;
  EXPECT_FALSE(opened.log->Append("third").ok());
  EXPECT_EQ(content, "cut\nthi");  // the part stays

  failWrite = failTruncate = false;
  ASSERT_TRUE(opened.log->Append("fourth").ok());
  EXPECT_EQ(content, "cut\nthi\nfourth\n");
  ASSERT_TRUE(opened.log->Append("fifth").ok());
  EXPECT_EQ(content, "cut\nthi\nfourth\nfifth\n");

  // Ending the cut line at the open fails: the log is refused.
  content = "cut";
  failWrite = true;
  opened =
      OpenedUnitLog(std::make_unique<MemoryLogFile>(&content, &failWrite, &failTruncate), true);
  EXPECT_FALSE(opened.log);
  EXPECT_EQ(opened.problem, LogOpenProblem::CannotWrite);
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
  // Each of the two invalid bytes becomes one U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(j["serial"], "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(j["outcome"], "timeout");
  EXPECT_EQ(j["exitCode"], 8);
  // Seconds are rounded to three decimals: 1.23456 becomes 1.235.
  EXPECT_EQ(j["seconds"], 1.235);
  EXPECT_EQ(j["failedStep"]["step"], "block");
  EXPECT_EQ(j["failedStep"]["block"], 3);
  EXPECT_EQ(j["failedStep"]["address"], 0x400);
  // The log is read line by line, so a newline inside a record would split it in two.
  EXPECT_EQ(RecordLine(r).find('\n'), std::string::npos);
}

// Who made the unit comes after every field an older reader knows, and only what was given.
TEST(UnitRecord, WhoMadeItComesLastAndOnlyWhenGiven) {
  UnitRecord r;
  r.time = "t";
  r.unitId = "u";
  r.job = "a.tjob";
  r.jobSha256 = "00";
  EXPECT_EQ(RecordLine(r).find("operator"), std::string::npos);
  EXPECT_EQ(RecordLine(r).find("workOrder"), std::string::npos);
  r.operatorName = "Li Wei";
  r.lot = "L-7";
  const nlohmann::ordered_json j = RecordJson(r);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
            (std::vector<std::string>{"job", "jobSha256", "operator", "lot"}));
}

TEST(UnitRecord, WhoMadeItIsPrintableBoundedText) {
  const std::string longest = std::string(kMadeByMaxLength - 1, 'x') + "\xe5\xb7\xa5";  // 工
  const struct {
    std::string text;
    MadeByFault fault;
  } cases[] = {
      {"", MadeByFault::None},  // not given
      {"WO-2027-0113", MadeByFault::None},
      {"\xe6\x9d\x8e\xe4\xbc\x9f", MadeByFault::None},  // 李伟
      {"Anna M\xc3\xbcller", MadeByFault::None},
      {longest, MadeByFault::None},  // 64 characters, 66 bytes
      {longest + "x", MadeByFault::TooLong},
      {"WO-17\r", MadeByFault::Control},  // a scanner's line end
      {"WO\t17", MadeByFault::Control},
      {"\x1b[2JWO", MadeByFault::Control},
      {"WO\xc2\x9b"
       "17",
       MadeByFault::Control},  // C1
      {"WO\xe2\x80\xae"
       "71",
       MadeByFault::Control},  // right-to-left override
      {"WO\xff"
       "17",
       MadeByFault::NotUtf8},
      {"WO\xe5\xb7", MadeByFault::NotUtf8},  // cut off
      {" WO-17", MadeByFault::OuterSpace},
      {"WO-17 ", MadeByFault::OuterSpace},
      {"WO 17", MadeByFault::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckMadeByText(c.text), c.fault)
        << nlohmann::json(c.text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
}

TEST(LogCsv, OneRowPerRecordQuotedAndSafeForSpreadsheets) {
  std::istringstream log(
      "{\"time\":\"t1\",\"programmer\":\"/dev/hidraw3\",\"serial\":\"=HYPERLINK(1)\","
      "\"length\":1792,\"outcome\":\"ok\",\"seconds\":0.05,\"operator\":\"@bob\","
      "\"workOrder\":\"WO-1\",\"lot\":\"L,2\"}\n"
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
            "blocks,blocksDone,seconds,failedStep,message,unitId,host,job,jobSha256,operator,"
            "workOrder,lot\r\n"
            "t1,/dev/hidraw3,'=HYPERLINK(1),,1792,,,,ok,,,,,0.05,,,,,,,'@bob,WO-1,\"L,2\"\r\n"
            "t2,,'-5,,,,,,,,,,,,block 3,\"said \"\"no\"\", twice\nthen left\",,,,,,,\r\n");
}

// A cell with a comma, a quote or a line break of any kind (a lone CR ends a row for many
// readers) is quoted; any other is written as it is.
TEST(LogCsv, ACellThatWouldSplitTheRowIsQuoted) {
  const struct {
    std::string message;
    std::string cell;
  } cases[] = {
      {"a\rb", "\"a\rb\""},
      {"a\nb", "\"a\nb\""},
      {"a\r\nb", "\"a\r\nb\""},
      {"a,b", "\"a,b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"a b;c", "a b;c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nlohmann::json(c.message).dump());
    std::istringstream log(nlohmann::json({{"time", "t"}, {"message", c.message}}).dump() + "\n");
    std::ostringstream csv;
    LogToCsv(log, csv);
    const std::string row = csv.str().substr(csv.str().find("\r\n") + 2);
    EXPECT_EQ(row, "t,,,,,,,,,,,,,,," + c.cell + ",,,,,,,\r\n");
  }
}

// Whichever field holds it, a formula reaches the spreadsheet as text; numbers stay numbers.
TEST(LogCsv, EveryTextCellIsGuardedAgainstFormulas) {
  const std::string formula = "=cmd|' /C calc'!A0";
  const std::string starts[] = {"=", "+", "-", "@", "\t", "\r"};
  for (const std::string_view column : kCsvColumns) {
    for (const std::string& start : starts) {
      SCOPED_TRACE(std::string(column) + " starting with " + nlohmann::json(start).dump());
      const std::string text = start + formula.substr(1);
      // The length is a negative number on purpose: it starts with a minus sign like a formula,
      // yet must come out without an apostrophe.
      nlohmann::json record = {{"time", "t"}, {"length", -5}, {"seconds", 0.5}};
      record[std::string(column)] = text;
      // A failed step is an object in the log, so the text goes in as its step name.
      if (column == "failedStep") record[std::string(column)] = {{"step", text}, {"block", 3}};
      std::istringstream log(record.dump() + "\n");
      std::ostringstream csv;
      LogToCsv(log, csv);
      // Cuts off the header, which ends at the first CRLF.
      const std::string row = csv.str().substr(csv.str().find("\r\n") + 2);
      EXPECT_NE(row.find("'" + text), std::string::npos) << row;
      // With the text in the length column, the -5 is no longer there to be found.
      if (column != "length" && column != "seconds") {
        EXPECT_NE(row.find(",-5,"), std::string::npos) << "a number was guarded: " << row;
      }
    }
  }
}

}  // namespace
}  // namespace tessaline::station
