// tessaline-cli download, run as the user runs it, against the simulated programmer.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "cli/exit_codes.h"
#include "tests/cli/run_cli.h"
#include "tests/hex_fixture.h"

namespace tessaline::cli {
namespace {

using testing::CliRun;
using testing::InterruptWhenSeen;
using testing::RunCli;
using testing::TempDir;

// A 2000-byte image (4 blocks) and a faulty file beside it.
struct Files {
  TempDir dir;
  std::string good = testing::WriteBankSet(dir, "good", 2000).string();
  std::string bad =
      dir.Write("bad.hex", testing::DataRecord(0, {1, 2, 3}).substr(0, 9) + "ZZ\r\n").string();
};

TEST(CliDownload, DownloadsAndSumsUp) {
  Files files;
  const CliRun run = RunCli({"download", files.good, "--chip", "c8051f320", "--simulate"});
  EXPECT_EQ(run.exitCode, kExitOk) << run.err;
  for (const char* line :
       {"length      0x007D0 (2000 bytes)", "model       C8051F320 (code 0x", "programmer  sim:0",
        "blocks      4 (2001 bytes sent)", "time        ", "download complete"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  EXPECT_EQ(run.err, "");  // not a terminal: no progress bar

  const CliRun json = RunCli({"download", files.good, "--chip", "C8051F000", "--simulate",
                              "--simulate-count", "2", "--device", "sim:1", "--json"});
  EXPECT_EQ(json.exitCode, kExitOk) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["outcome"], "ok");
  EXPECT_EQ(j["length"], 2000);
  EXPECT_EQ(j["code"], 0);
  EXPECT_EQ(j["programmer"], "sim:1");
  EXPECT_EQ(j["blocksDone"], 4);
}

TEST(CliDownload, EachFailureHasItsExitCodeAndSaysWhatToDo) {
  Files files;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;  // a regular expression on stderr
  };
  const std::vector<std::string> sim = {"--chip", "C8051F320", "--simulate"};
  auto with = [&](std::string file, std::vector<std::string> more) {
    std::vector<std::string> args = {"download", std::move(file)};
    args.insert(args.end(), sim.begin(), sim.end());
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {"faulty file", with(files.bad, {}), kExitImage, "at line 1, column 10 of .*bad\\.hex"},
      {"missing file", with(files.dir.path() / "none.hex", {}), kExitImage, "none\\.hex"},
      {"unknown chip",
       {"download", files.good, "--chip", "Z80", "--simulate"},
       kExitUsage,
       "unknown chip model 'Z80': `tessaline-cli chips` lists"},
      {"no programmer", with(files.good, {"--simulate-count", "0"}), kExitNoProgrammer,
       "no programmer .* attached: plug it in.*--wait SECONDS"},
      {"no programmer within the wait",
       with(files.good, {"--simulate-count", "0", "--wait", "0.2"}), kExitNoProgrammer,
       "no programmer plugged in within 200 ms"},
      {"two programmers", with(files.good, {"--simulate-count", "2"}), kExitSeveralProgrammers,
       "2 programmers attached: pick one with --device PATH"},
      {"picked one not there", with(files.good, {"--device", "sim:5"}), kExitNoProgrammer,
       "no programmer at sim:5; `tessaline-cli list` shows"},
      {"connect unanswered",
       with(files.good, {"--simulate-fault", "noanswer@0", "--timeout", "100"}), kExitTimeout,
       "no answer from the programmer to the connect command within 100 ms: replug"},
      {"block 2 unanswered",
       with(files.good, {"--simulate-fault", "noanswer@4", "--timeout", "200"}), kExitTimeout,
       "no answer from the programmer to block 2 of 4 \\(address 0x00200\\) within 200 ms: the "
       "download was stopped; replug the programmer and run the download again from the start"},
      {"block 3 refused",
       with(files.good, {"--simulate-fault", "refuse@5:0x3c", "--timeout", "100"}), kExitTimeout,
       "block 3 of 4 .* \\(it answered with status 0x3C, not 0xAA\\)"},
      {"unplugged at block 4", with(files.good, {"--simulate-fault", "unplug@6"}), kExitDeviceGone,
       "unplugged during block 4 of 4 \\(address 0x00600\\): plug the programmer in again"},
      {"close unanswered", with(files.good, {"--simulate-fault", "noanswer@7", "--timeout", "100"}),
       kExitTimeout, "the image was downloaded, but no answer .* to the close command"},
      {"fault without --simulate",
       {"download", files.good, "--chip", "C8051F320", "--simulate-fault", "noanswer@1"},
       kExitUsage,
       "requires --simulate"},
      {"not a fault", with(files.good, {"--simulate-fault", "hang@1"}), kExitUsage,
       "not a fault: hang@1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.message))) << run.err;
  }
}

TEST(CliDownload, JsonNamesTheFailedStep) {
  Files files;
  const CliRun run = RunCli({"download", files.good, "--chip", "C8051F320", "--simulate",
                             "--simulate-fault", "noanswer@5", "--timeout", "100", "--json"});
  EXPECT_EQ(run.exitCode, kExitTimeout);
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["outcome"], "timeout");
  EXPECT_EQ(j["exitCode"], kExitTimeout);
  EXPECT_EQ(j["failedStep"]["step"], "block");
  EXPECT_EQ(j["failedStep"]["block"], 3);
  EXPECT_EQ(j["failedStep"]["address"], 1024);
  EXPECT_EQ(j["blocksDone"], 2);
}

TEST(CliDownload, CtrlCCancelsTheDownloadWithoutWaitingForTheAnswer) {
  Files files;
  const TempDir capture;
  // Block 2's answer takes a second: the interrupt comes while the download waits for it, once
  // the progress bar shows block 1 done.
  const int code = InterruptWhenSeen({"download", files.good, "--chip", "C8051F320", "--simulate",
                                      "--progress", "--simulate-fault", "slow@4:1000"},
                                     "block 1/4", capture);
  EXPECT_EQ(code, kExitCancelled);
  const std::string text = testing::ReadWholeFile(capture.path() / "err");
  EXPECT_NE(text.find("cancelled while waiting for the answer to block 2 of 4 (address 0x00200): "
                      "run the download again"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace tessaline::cli
