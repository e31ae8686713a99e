// What a person may hand `tessaline-cli info` besides a HEX file: a folder, a huge file, names
// with spaces, characters beyond ASCII or bytes that are not UTF-8. Each gets a clear answer and
// the right exit code; JSON output stays valid JSON.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "cli/exit_codes.h"
#include "tests/cli/run_cli.h"
#include "tests/hex_fixture.h"

namespace tessaline::cli {
namespace {

using testing::CliRun;
using testing::kEofRecord;
using testing::PatternRecords;
using testing::RunCli;
using testing::TempDir;

TEST(CliBadInput, EachGetsAClearAnswer) {
  struct Case {
    const char* what;
    std::string name;  // what is passed, inside the folder
    std::function<void(const TempDir&)> make;
    int exitCode;
    const char* pattern;  // searched in stdout (success) or stderr; DIR stands for the folder
  };
  const std::string set = PatternRecords(0, 0x40, 0) + std::string(kEofRecord);
  const std::string sibling = PatternRecords(0x8000, 0x8040, 0) + std::string(kEofRecord);
  std::vector<Case> cases = {
      {"a folder", "fw.hex",
       [](const TempDir& d) { std::filesystem::create_directory(d.path() / "fw.hex"); }, kExitImage,
       "^tessaline-cli: error: cannot open DIR/fw\\.hex: Is a directory"},
      {"1 GiB of colons", "huge.hex",
       [](const TempDir& d) {
         const auto p = d.Write("huge.hex", std::string(1 << 16, ':'));
         ASSERT_EQ(truncate(p.c_str(), 1LL << 30), 0);
       },
       kExitImage, "bad hex digit ':' \\(0x3A\\) at line 1, column 2 of DIR/huge\\.hex"},
      {"a FIFO as a bank sibling", "x.hex",
       [&](const TempDir& d) {
         d.Write("x.hex", set);
         ASSERT_EQ(::mkfifo((d.path() / "x.he1").c_str(), 0600), 0);
       },
       kExitImage, "^tessaline-cli: error: DIR/x\\.he1 is not a regular file"},
      {"spaces and characters beyond ASCII", "固件 v1/程序 样例",
       [&](const TempDir& d) {
         std::filesystem::create_directory(d.path() / "固件 v1");
         d.Write("固件 v1/程序 样例", set);
         d.Write("固件 v1/程序 样1", sibling);
       },
       kExitOk, "DIR/固件 v1/程序 样1  bank offset 0x00000  read\n"},
  };
  // Windows' own files that are not files: a device's name (NUL, CON, COM1) names the device in
  // every folder.
  if (testing::kCliOnWindows) {
    cases.push_back({"a device's name", "NUL", [](const TempDir&) {}, kExitImage,
                     "^tessaline-cli: error: DIR/NUL is not a regular file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir);
    const CliRun run = RunCli({"info", (dir.path() / c.name).string()});
    EXPECT_EQ(run.exitCode, c.exitCode);
    std::string pattern = c.pattern;
    pattern.replace(pattern.find("DIR"), 3, dir.path().string());
    EXPECT_TRUE(std::regex_search(c.exitCode == kExitOk ? run.out : run.err, std::regex(pattern)))
        << run.out << run.err;
  }
}

// The loading rules stay; what they leave out, or a choice that looks wrong, is said.
TEST(CliBadInput, ChoicesThatLookWrongAreWarnedOf) {
  TempDir dir;
  const std::string set = PatternRecords(0, 0x40, 0) + std::string(kEofRecord);
  const std::string bank = PatternRecords(0x8000, 0x8040, 0x8000) + std::string(kEofRecord);
  dir.Write("x.hex", set);
  dir.Write("x.he2", bank);
  dir.Write("x.he3", bank);
  const std::string he1 = (dir.path() / "x.he1").string();
  const std::string he2 = (dir.path() / "x.he2").string();
  const std::string he3 = (dir.path() / "x.he3").string();

  // x.he1 is missing: x.he2 and x.he3 are not loaded.
  const CliRun gap = RunCli({"info", (dir.path() / "x.hex").string()});
  EXPECT_EQ(gap.exitCode, kExitOk);
  EXPECT_NE(gap.err.find("warning: " + he2 +
                         " exists but was not loaded: the set ends at the "
                         "missing " +
                         he1),
            std::string::npos)
      << gap.err;
  EXPECT_NE(gap.err.find("warning: " + he3 + " exists but was not loaded"), std::string::npos);

  // A bank sibling chosen as the file, in the download's JSON too.
  const CliRun sibling = RunCli({"download", he2, "--chip", "C8051F320", "--simulate", "--json"});
  EXPECT_EQ(sibling.exitCode, kExitOk) << sibling.err;
  const auto json = nlohmann::json::parse(sibling.out);
  ASSERT_EQ(json["warnings"].size(), 2u) << json.dump();
  EXPECT_NE(json["warnings"][0].get<std::string>().find(he2 + " looks like bank sibling 2"),
            std::string::npos);
  EXPECT_NE(sibling.err.find("looks like bank sibling 2"), std::string::npos);

  // A descriptor's "siblings" are other descriptors, the command's own output among them. Windows
  // has no /dev/fd (under wine the name reaches Linux's, which wine's own files stand behind).
  if (testing::kCliOnWindows) return;
  const CliRun descriptor =
      RunCli({"info", "/dev/fd/0"}, {.in = (dir.path() / "x.hex").string(), .out = {}, .err = {}});
  EXPECT_EQ(descriptor.exitCode, kExitOk) << descriptor.err;
  EXPECT_NE(descriptor.out.find("/dev/fd/0  bank offset 0x00000  read\n"), std::string::npos);
  EXPECT_EQ(descriptor.out.find("/dev/fd/1"), std::string::npos) << descriptor.out;
  EXPECT_NE(descriptor.err.find("no bank siblings were looked for"), std::string::npos);
}

TEST(CliBadInput, NamesThatAreNotUtf8StillGiveValidJson) {
  TempDir dir;
  const std::string name = "caf\xE9.hex";  // Latin-1, as an old archive may have left it
  dir.Write(name, PatternRecords(0, 0x40, 0) + std::string(kEofRecord));
  const CliRun run = RunCli({"info", "--json", (dir.path() / name).string()});
  EXPECT_EQ(run.exitCode, kExitOk);
  const auto json = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << run.out;
  EXPECT_EQ(json["length"], 0x40);
}

}  // namespace
}  // namespace tessaline::cli

namespace tessaline::cli {
namespace {

// A unit log that is not a regular file is refused at once, by `records --log` as by `log-csv`:
// a FIFO would wait for a writer forever, a device that never ends would fill the memory. A line
// nested beyond reason, or giving a member twice, is skipped and named as any unreadable line.
TEST(CliBadInput, UnitLogsThatAreNoFileAndHostileLines) {
  const TempDir dir;
  const std::string fifo = (dir.path() / "units.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> notFiles = {fifo};
  notFiles.push_back(testing::kCliOnWindows ? "NUL" : "/dev/zero");
  for (const std::string& log : notFiles) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"records", "--log", log}, {"log-csv", log}}) {
      SCOPED_TRACE(args[0] + " " + log);
      const CliRun run = RunCli(args);
      EXPECT_EQ(run.exitCode, kExitIo);
      EXPECT_NE(run.err.find(log + " is not a regular file"), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }

  const auto record = [](const std::string& serial) {
    return R"({"time":"2026-12-16T08:00:00+01:00","serial":")" + serial +
           R"(","outcome":"ok","programmer":"sim:0"})";
  };
  const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string log =
      dir.Write("units.jsonl",
                record("S1") + "\n" + deep + "\n" +
                    R"({"serial":"S2","serial":"S9","time":"2026-12-16T08:00:00Z"})" + "\n" +
                    record("S3") + "\n")
          .string();
  const CliRun records = RunCli({"records", "--log", log, "--json"});
  ASSERT_EQ(records.exitCode, kExitOk) << records.err;
  const auto shown = nlohmann::json::parse(records.out);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]["serial"], "S1");
  EXPECT_EQ(shown[1]["serial"], "S3");
  for (const char* line : {"line 2 of ", "line 3 of "}) {
    EXPECT_NE(records.err.find(line), std::string::npos) << line << records.err;
  }
  const CliRun csv = RunCli({"log-csv", log});
  ASSERT_EQ(csv.exitCode, kExitOk) << csv.err;
  EXPECT_EQ(testing::Lines(csv.out).size(), 3u) << csv.out;  // the header and two rows
  for (const char* line : {"line 2 of ", "line 3 of "}) {
    EXPECT_NE(csv.err.find(line), std::string::npos) << line << csv.err;
  }
}

}  // namespace
}  // namespace tessaline::cli
