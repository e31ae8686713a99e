// tessaline-cli download, run as the user runs it, against the simulated programmer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

#include "cli/exit_codes.h"
#include "tests/cli/run_cli.h"
#include "tests/hex_fixture.h"

namespace tessaline::cli {
namespace {

using testing::CliRun;
using testing::InterruptWhenSeen;
using testing::RunCli;
using testing::TempDir;

// The image bytes WriteBankSet writes for [0, length).
std::vector<std::uint8_t> ImageBytes(std::uint32_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::uint32_t a = 0; a < length; ++a) bytes[a] = testing::PatternByte(a);
  return bytes;
}

// A 2000-byte image (4 blocks), a faulty file, an empty image and a FIFO beside it.
struct Files {
  TempDir dir;
  std::string good = testing::WriteBankSet(dir, "good", 2000).string();
  std::string bad =
      dir.Write("bad.hex", testing::DataRecord(0, {1, 2, 3}).substr(0, 9) + "ZZ\r\n").string();
  std::string empty = dir.Write("empty.hex", std::string(testing::kEofRecord)).string();
  std::string fifo = MakeFifo(dir, "fifo.hex");

  static std::string MakeFifo(const TempDir& dir, const char* name) {
    const std::string path = (dir.path() / name).string();
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
    return path;
  }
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
  EXPECT_EQ(j["crc16"], testing::BitwiseCrc16Kermit(ImageBytes(2000)));
  EXPECT_EQ(j["code"], 0);
  EXPECT_EQ(j["programmer"], "sim:1");
  EXPECT_EQ(j["serial"], "SIM1001");
  EXPECT_EQ(j["downloaded"], true);
  EXPECT_EQ(j["blocksDone"], 4);
  EXPECT_EQ(j["warnings"], nlohmann::json::array());

  // A path far longer than any fixed buffer: the summary is whole.
  const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e');
  std::filesystem::create_directories(files.dir.path() / deep);
  const std::string longPath = testing::WriteBankSet(files.dir, deep + "/x", 2000).string();
  const CliRun longRun = RunCli({"download", longPath, "--chip", "C8051F320", "--simulate"});
  EXPECT_EQ(longRun.exitCode, kExitOk) << longRun.err;
  EXPECT_NE(longRun.out.find("file        " + longPath + "\n"), std::string::npos) << longRun.out;
  EXPECT_NE(longRun.out.find("download complete\n"), std::string::npos) << longRun.out;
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
      {"empty image", with(files.empty, {}), kExitImage,
       "the image is empty \\(0 bytes: the file holds no data record\\) and is not downloaded"},
      {"a FIFO as the file", with(files.fifo, {}), kExitImage,
       "fifo\\.hex is not a regular file \\(a pipe, a device or a socket\\)"},
      {"--wait nan", with(files.good, {"--wait", "nan"}), kExitUsage,
       "SECONDS must be a number from 0 to 86400, not nan"},
      {"--wait inf", with(files.good, {"--wait", "inf"}), kExitUsage, "not inf"},
      {"--records empty", with(files.good, {"--records", " "}), kExitUsage, "CONN is empty"},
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

// Ctrl-C during any wait ends the command with exit code 10 within half a second of the signal,
// whatever --timeout says (20 s here). After a cancel the close command still goes out, and its
// answer is awaited at most a second; a second Ctrl-C ends that wait at once. SIGTERM and SIGHUP
// do the same, and every programmer that was opened has its record, cancelled, in the log.
TEST(CliDownload, CtrlCEndsEveryWaitAtOnce) {
  Files files;
  // Half a second as promised, plus room for a loaded machine (two shared cores, sanitizers).
  constexpr auto kAtOnce = std::chrono::milliseconds(500) + std::chrono::seconds(2);
  constexpr auto kCloseLimit = std::chrono::seconds(1);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> cues;  // a Ctrl-C once stderr shows each
    std::chrono::steady_clock::duration bound;
    const char* message;        // a regular expression on stderr
    std::size_t records = 1;    // in the log
    std::size_t cancelled = 1;  // of them at least (the others of a gang may have ended first)
  };
  const std::string log = (files.dir.path() / "units.jsonl").string();
  const auto single = [&](std::vector<std::string> faults) {
    std::vector<std::string> args = {"download",   files.good,  "--chip", "C8051F320", "--simulate",
                                     "--progress", "--timeout", "20000",  "--log",     log};
    for (const std::string& f : faults) args.insert(args.end(), {"--simulate-fault", f});
    return args;
  };
  // 2000 bytes: connect 0, begin 1, header 2, blocks 3 to 6, close 7 (5 after a cancel at block
  // 2).
  const Case cases[] = {
      {"connect silent",
       single({"noanswer@0"}),
       {"connecting"},
       kAtOnce,
       "cancelled (while waiting for the answer to|before) the connect command"},
      {"a block and the close silent",
       single({"noanswer@4", "noanswer@5"}),
       {"block 1/4"},
       kCloseLimit + kAtOnce,
       "cancelled while waiting for the answer to block 2 of 4"},
      {"a block and the close silent, Ctrl-C twice",
       single({"noanswer@4", "noanswer@5"}),
       {"block 1/4", "closing"},
       kAtOnce,
       "cancelled while waiting for the answer to block 2"},
      {"only the close silent",
       single({"noanswer@7"}),
       {"closing"},
       kAtOnce,
       "the image was downloaded, but cancelled while waiting for the answer to the close "
       "command"},
      {"gang, one silent at connect",
       {"download", files.good, "--chip", "C8051F320", "--simulate=4", "--all", "--progress",
        "--timeout", "20000", "--simulate-fault", "1:noanswer@0", "--log", log},
       {"connecting"},
       kAtOnce,
       "programmers failed, the first in the list sim:[01] \\(cancelled\\)",
       4},
      {"gang, waiting for programmers",
       {"download", files.good, "--chip", "C8051F320", "--simulate=4", "--wait-count", "5",
        "--wait", "20", "--log", log},
       {"waiting for 5 programmers"},
       kAtOnce,
       "cancelled while waiting for programmers",
       0,
       0},
  };
  for (const testing::NamedSignal signal : testing::CancellingSignals()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(signal.name) + ", " + c.name);
      std::filesystem::remove(log);
      const TempDir capture;
      const testing::InterruptedRun run =
          testing::InterruptAtCues(c.args, c.cues, capture, {signal.signo});
      EXPECT_EQ(run.exitCode, kExitCancelled);
      EXPECT_LT(run.sinceLastInterrupt, c.bound);
      const std::string err = testing::ReadWholeFile(capture.path() / "err");
      EXPECT_TRUE(std::regex_search(err, std::regex(c.message))) << err;
      const std::vector<std::string> records = testing::Lines(testing::ReadWholeFile(log));
      EXPECT_EQ(records.size(), c.records);
      EXPECT_GE(std::count_if(records.begin(), records.end(),
                              [](const std::string& line) {
                                return nlohmann::json::parse(line)["outcome"] == "cancelled";
                              }),
                static_cast<std::ptrdiff_t>(c.cancelled));
    }
  }
  // A second signal of another kind counts as a second Ctrl-C: the close's answer is not
  // awaited.
  if (testing::kCliOnWindows) return;
  const TempDir capture;
  const testing::InterruptedRun mixed = testing::InterruptAtCues(
      single({"noanswer@4", "noanswer@5"}), {"block 1/4", "closing"}, capture, {SIGHUP, SIGTERM});
  EXPECT_EQ(mixed.exitCode, kExitCancelled);
  EXPECT_LT(mixed.sinceLastInterrupt, kAtOnce);
}

// The result is written to stdout, or the command fails; started with its standard streams
// closed, it still works (and its own descriptors never stand in for them).
TEST(CliDownload, OutputThatCannotBeWrittenIsAFailure) {
  Files files;
  const std::vector<std::string> args = {"download",  files.good,   "--chip",
                                         "C8051F320", "--simulate", "--json"};
  const CliRun full = RunCli(args, {.in = "/dev/null", .out = "/dev/full", .err = {}});
  EXPECT_EQ(full.exitCode, kExitIo);
  // On Windows the reason is Windows' own, with its number.
  if (testing::kCliOnWindows) {
    EXPECT_EQ(full.err.rfind("tessaline-cli: error: cannot write the output: ", 0), 0u) << full.err;
    EXPECT_NE(full.err.find("(error "), std::string::npos) << full.err;
  } else {
    EXPECT_EQ(full.err, "tessaline-cli: error: cannot write the output: No space left on device\n");
  }

  // Started with standard streams closed. Not for the Windows build: wine itself takes the free
  // descriptors for files of its own before the program starts, so the program finds its output
  // going there (a Windows program started without standard handles gets them on NUL).
  if (testing::kCliOnWindows) return;
  const CliRun closed = RunCli(args, {.in = "/dev/null", .out = "-", .err = "-"});
  EXPECT_EQ(closed.exitCode, kExitOk);
  // A gang that waits prints its waiting line to stderr: with stderr closed, that must not
  // look like a Ctrl-C (which would end the wait with exit code 10).
  const CliRun waiting = RunCli({"download", files.good, "--chip", "C8051F320", "--simulate=4",
                                 "--wait-count", "5", "--wait", "0.3"},
                                {.in = "/dev/null", .out = "-", .err = "-"});
  EXPECT_EQ(waiting.exitCode, kExitNoProgrammer);
}

}  // namespace
}  // namespace tessaline::cli
