// tessaline-cli records from a unit log, as the user runs it: the answer for a fixture log as the
// verb printed it when it read the whole log into memory, the usage errors of empty values, and
// no default log without a data folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "tests/cli/run_cli.h"
#include "tests/hex_fixture.h"

namespace tessaline::cli {
namespace {

using testing::CliRun;
using testing::RunCli;
using testing::TempDir;

std::string Golden(const std::string& name) {
  return testing::ReadWholeFile(std::filesystem::path(TESSALINE_CLI_GOLDEN_DIR) / name);
}

// The fixture (tests/cli/golden/records.jsonl) has records of every kind a log may hold: a
// damaged line, an empty one, a CR LF line end, a serial with an escape sequence and one that is
// not UTF-8, no serial, a time that cannot be read, numbers and objects where text is expected,
// two records of one serial in the same second, a last line cut off. Each answer is the one the
// verb gave before it streamed the log (records_*.out, made by that version).
TEST(CliRecords, AnswersForAFixtureLogAreUnchanged) {
  const TempDir dir;
  const auto log = dir.Write("units.jsonl", Golden("records.jsonl"));
  struct Case {
    std::vector<std::string> query;
    const char* golden;
  };
  const Case cases[] = {
      {{}, "records.out"},
      {{"--history"}, "records_history.out"},
      {{"--json"}, "records_json.out"},
      {{"--history", "--json"}, "records_history_json.out"},
      {{"--since", "2026-12-16T08:03:30+01:00"}, "records_since.out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    std::vector<std::string> args = {"records", "--log", log.string()};
    args.insert(args.end(), c.query.begin(), c.query.end());
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, kExitOk) << run.err;
    EXPECT_EQ(run.out, Golden(c.golden));
    std::string warnings;
    for (const std::string& line : testing::Lines(run.err)) {
      const std::size_t at = line.find("warning: line ");
      if (at != std::string::npos)
        warnings += line.substr(at + 14, line.find(' ', at + 14) - at - 14) + " ";
    }
    EXPECT_EQ(warnings, "4 12 18 19 ") << run.err;
  }
}

TEST(CliRecords, EmptyValuesAreUsageErrors) {
  const TempDir dir;
  const auto log = dir.Write("units.jsonl", Golden("records.jsonl"));
  const auto hex = testing::WriteBankSet(dir, "fw", 0x700);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"records", "--log", log.string(), "--since", ""}, "--since  is no time"},
      {{"records", "--log", log.string(), "--since", " "}, "is no time"},
      {{"download", hex.string(), "--chip", "C8051F320", "--simulate", "--wait", ""},
       "SECONDS must be a number from 0 to 86400, not ''"},
      {{"download", hex.string(), "--chip", "C8051F320", "--simulate", "--wait", "5x"}, "not 5x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The environment of a test, changed for its length.
class Environment {
 public:
  void Unset(const char* name) {
    Keep(name);
    ::unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : kept_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    if (!folder_.empty()) std::filesystem::current_path(folder_);
  }
  void Enter(const std::filesystem::path& folder) {
    folder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder);
  }

 private:
  void Keep(const char* name) {
    const char* value = std::getenv(name);
    kept_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
  std::filesystem::path folder_;
};

// Without HOME (a service manager's environment) there is no default log: the verbs that would
// take it say to name one with --log, and nothing is read from or written to the current folder.
TEST(CliRecords, WithoutAHomeFolderTheDefaultLogIsRefused) {
  if (testing::kCliOnWindows) GTEST_SKIP() << "Windows takes the data folder from LOCALAPPDATA";
  const TempDir dir;
  const TempDir work;
  work.Write("units.jsonl", Golden("records.jsonl"));
  const auto hex = testing::WriteBankSet(dir, "fw", 0x700);
  Environment environment;
  environment.Unset("HOME");
  environment.Unset("XDG_DATA_HOME");
  environment.Enter(work.path());

  const CliRun records = RunCli({"records"});
  EXPECT_EQ(records.exitCode, kExitUsage) << records.err;
  EXPECT_EQ(records.out, "");
  const CliRun download = RunCli({"download", hex.string(), "--chip", "C8051F320", "--simulate",
                                  "--records", "DSN=tessaline-none"});
  EXPECT_EQ(download.exitCode, kExitIo) << download.err;
  for (const CliRun* run : {&records, &download}) {
    EXPECT_NE(run->err.find("no data folder for the default one (neither HOME nor XDG_DATA_HOME "
                            "is set): give the log with --log FILE"),
              std::string::npos)
        << run->err;
  }
  EXPECT_EQ(testing::ReadWholeFile(work.path() / "units.jsonl"), Golden("records.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(work.path() / "tessaline"));
}

}  // namespace
}  // namespace tessaline::cli
