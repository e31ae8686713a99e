// What a person may hand `tessaline-cli info` besides a HEX file: a folder, a huge file, names
// with spaces, characters beyond ASCII or bytes that are not UTF-8. Each gets a clear answer and
// the right exit code; JSON output stays valid JSON.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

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
  const Case cases[] = {
      {"a folder", "fw.hex",
       [](const TempDir& d) { std::filesystem::create_directory(d.path() / "fw.hex"); }, kExitImage,
       "^tessaline-cli: error: cannot open DIR/fw\\.hex: Is a directory"},
      {"1 GiB of colons", "huge.hex",
       [](const TempDir& d) {
         const auto p = d.Write("huge.hex", std::string(1 << 16, ':'));
         ASSERT_EQ(truncate(p.c_str(), 1LL << 30), 0);
       },
       kExitImage, "bad hex digit ':' \\(0x3A\\) at line 1, column 2 of DIR/huge\\.hex"},
      {"spaces and characters beyond ASCII", "固件 v1/程序 样例",
       [&](const TempDir& d) {
         std::filesystem::create_directory(d.path() / "固件 v1");
         d.Write("固件 v1/程序 样例", set);
         d.Write("固件 v1/程序 样1", sibling);
       },
       kExitOk, "DIR/固件 v1/程序 样1  bank offset 0x00000  read\n"},
  };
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
