// Two rules every verb keeps, run as the user runs them: output that cannot be written (a pipe
// nobody reads, a full disk) is a failure said in one line with the system's reason, never a
// silent end; and text from outside (a device's serial number, a file's name) reaches the
// terminal only in its printable form, while JSON keeps it exact.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "tests/cli/run_cli.h"
#include "tests/hex_fixture.h"

namespace tessaline::cli {
namespace {

using testing::CliRun;
using testing::Lines;
using testing::ReadWholeFile;
using testing::RunCli;
using testing::TempDir;

std::size_t ErrorLines(const std::string& err) {
  std::size_t count = 0;
  for (const std::string& line : Lines(err)) count += line.find("error") != std::string::npos;
  return count;
}

// An image, a unit log of 400 records (its CSV is larger than any output buffer), and the verbs.
struct Files {
  TempDir dir;
  std::string hex = testing::WriteBankSet(dir, "fw", 2000).string();
  std::string log = dir.Write("units.jsonl", Records(400)).string();
  std::string stationLog = (dir.path() / "station.jsonl").string();

  static std::string Records(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      text += R"({"time":"2026-12-16T08:20:11+00:00","programmer":"sim:0","serial":"SIM)" +
              std::to_string(1000 + i) + R"(","outcome":"ok","exitCode":0})" + "\n";
    }
    return text;
  }

  // Every verb with each of its ways of printing a result.
  std::vector<std::vector<std::string>> EveryVerb() const {
    const std::vector<std::string> download = {"download", hex, "--chip", "C8051F320"};
    const auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
      args.insert(args.end(), more);
      return args;
    };
    return {
        {"info", hex},
        {"info", hex, "--json"},
        {"chips"},
        {"chips", "--json"},
        {"list", "--simulate"},
        {"list", "--simulate", "--json"},
        with(download, {"--simulate"}),
        with(download, {"--simulate", "--json"}),
        with(download, {"--simulate=2", "--all"}),
        with(download, {"--simulate=2", "--all", "--json"}),
        {"station", hex, "--chip", "C8051F320", "--simulate-arrivals", "1", "--units", "1", "--log",
         stationLog},
        {"station", hex, "--chip", "C8051F320", "--simulate-arrivals", "1", "--units", "1",
         "--json", "--log", stationLog},
        {"log-csv", log},
        {"--version"},
        {"chips", "--help"},
    };
  }
};

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

// A closed pipe never ends the program without a word (SIGPIPE, exit status 141): the write
// fails, one line says why, and the exit code is 11. A full disk the same, with its own reason,
// also when it fills in the middle of a long output.
TEST(CliOutputRules, OutputThatCannotBeWrittenIsOneErrorLineAndExitCode11) {
  Files files;
  struct Where {
    const char* what;
    bool closedPipe;
    std::string reason;
  };
  // On Windows the reason is Windows' own, with its number (which wine chooses).
  const Where places[] = {
      {"a pipe nobody reads", true, testing::kCliOnWindows ? "(error " : "Broken pipe"},
      {"a full disk", false, testing::kCliOnWindows ? "(error " : "No space left on device"},
  };
  for (const Where& where : places) {
    for (const std::vector<std::string>& args : files.EveryVerb()) {
      SCOPED_TRACE(std::string(where.what) + ": " + Joined(args));
      std::filesystem::remove(files.stationLog);
      const CliRun run = where.closedPipe
                             ? testing::RunCliIntoClosedPipe(args)
                             : RunCli(args, {.in = "/dev/null", .out = "/dev/full", .err = {}});
      EXPECT_EQ(run.exitCode, kExitIo) << run.err;
      EXPECT_EQ(ErrorLines(run.err), 1u) << run.err;
      EXPECT_NE(run.err.find(where.reason), std::string::npos) << run.err;
    }
  }
}

// A station whose output pipe closes stops taking units, cancels those in flight, and every unit
// it started has its record in the log.
TEST(CliOutputRules, AStationWhoseOutputClosesStopsAndRecordsEveryUnitItStarted) {
  Files files;
  const CliRun run = testing::RunCliIntoClosedPipe(
      {"station", files.hex, "--chip", "C8051F320", "--simulate-arrivals", "6", "--units", "6",
       "--simulate-fault", "slow@4:300", "--log", files.stationLog});
  EXPECT_EQ(run.exitCode, kExitIo) << run.err;
  EXPECT_EQ(ErrorLines(run.err), 1u) << run.err;
  EXPECT_NE(run.err.find("cannot write the unit lines to the standard output"), std::string::npos)
      << run.err;
  std::size_t started = 0;
  for (const std::string& line : Lines(run.err)) started += line.rfind("loading ", 0) == 0;
  const std::vector<std::string> records = Lines(ReadWholeFile(files.stationLog));
  EXPECT_EQ(records.size(), started) << run.err;
  std::size_t loaded = 0;
  for (const std::string& line : records) {
    const auto outcome = nlohmann::json::parse(line)["outcome"].get<std::string>();
    EXPECT_TRUE(outcome == "ok" || outcome == "cancelled") << line;
    loaded += outcome == "ok";
  }
  // The first unit's line fails: the units after it are cancelled, or never started.
  EXPECT_LT(loaded, 6u) << "the station went on after its output closed";
}

// Text from a device or a file name in every printer: shown printable on stdout and stderr,
// exact in JSON.
TEST(CliOutputRules, OutsideTextReachesTheTerminalOnlyPrintable) {
  // A serial number that would clear the screen and retitle the window.
  const std::string serial = "AB\x1b[2J\x1b]0;PWN\aCD";
  const std::string serialShown = "AB\\x1B[2J\\x1B]0;PWN\\x07CD";
  // Windows allows no control character in a file name: there the name holds an 8-bit CSI
  // (U+009B) and a right-to-left override instead.
  const std::string name = testing::kCliOnWindows ? "bad\xC2\x9B"
                                                    "2J\xE2\x80\xAE.hex"
                                                  : "bad\x1b[2J\x1b]0;PWN\a.hex";
  const std::string nameShown = testing::kCliOnWindows ? "bad\\xC2\\x9B2J\\xE2\\x80\\xAE.hex"
                                                       : "bad\\x1B[2J\\x1B]0;PWN\\x07.hex";
  const std::string raw[] = {"\x1b[2J", "\x1b]0;", "\a", "\xC2\x9B", "\xE2\x80\xAE"};

  TempDir dir;
  const std::string good = testing::WriteBankSet(dir, "fw", 2000).string();
  const std::string hostile = dir.Write(name, ReadWholeFile(good)).string();
  const std::vector<std::uint8_t> data = {1, 2, 3};
  const std::string faulty =
      dir.Write("faulty-" + name, testing::HexRecord(0x00, 0, data, 0x3D)).string();
  const std::string hostileShown = (dir.path() / nameShown).string();
  const std::string faultyShown = (dir.path() / ("faulty-" + nameShown)).string();
  const std::string log = (dir.path() / "units.jsonl").string();
  const std::string hostileLog = (dir.path() / ("units-" + name)).string();
  const std::string folder = (dir.path() / ("folder-" + name)).string();
  std::filesystem::create_directory(PathFromUtf8(folder));
  const std::string folderShown = (dir.path() / ("folder-" + nameShown)).string();
  const std::vector<std::string> sim = {"--simulate-serial", serial};
  const auto station = [&](std::string file, std::string unitLog) {
    return std::vector<std::string>{
        "station", file,      "--chip", "C8051F320",         "--simulate-arrivals",
        "1",       "--units", "1",      "--simulate-serial", serial,
        "--log",   unitLog};
  };

  const std::vector<std::string> gang = {"download",          good,           "--chip",
                                         "C8051F320",         "--simulate=2", "--all",
                                         "--simulate-serial", serial};
  const std::vector<std::string> gangDrawn = {
      "download",          good,  "--chip", "C8051F320", "--simulate=2", "--all", "--progress",
      "--simulate-serial", serial};

  // A live line: the slot's number, then the serial as printed, cut to its 16 columns.
  const auto liveSerial = [&](int slot) {
    return " " + std::to_string(slot) + "  " + serialShown.substr(0, 15) + "~";
  };
  enum class Where { Stdout, Stderr, Terminal };  // Terminal: stderr on a terminal
  struct Case {
    const char* printer;
    std::vector<std::string> args;
    Where where;
    std::string shown;
  };
  std::vector<Case> cases = {
      {"list",
       {"list", "--simulate", "--simulate-serial", serial},
       Where::Stdout,
       "sim:0  serial " + serialShown + "  accessible"},
      {"the gang table", gang, Where::Stdout, serialShown + "  ok"},
      {"the gang's live lines", gangDrawn, Where::Stderr, liveSerial(2)},
      {"the station's unit line", station(good, log), Where::Stdout,
       "  sim:0  " + serialShown + "  ok"},
      {"the station's start line", station(good, log), Where::Stderr,
       "loading sim:0 (" + serialShown + ") in slot 1"},
      {"info", {"info", hostile}, Where::Stdout, hostileShown + "  bank offset 0x00000  read"},
      {"a HEX error", {"info", faulty}, Where::Stderr, "of " + faultyShown + " (expected"},
      {"the download summary",
       {"download", hostile, "--chip", "C8051F320", "--simulate"},
       Where::Stdout,
       "file        " + hostileShown + "\n"},
      {"a HEX error of the download",
       {"download", faulty, "--chip", "C8051F320", "--simulate"},
       Where::Stderr,
       "of " + faultyShown + " (expected"},
      {"the station's station: line", station(hostile, log), Where::Stderr,
       "station: " + hostileShown},
      {"the station's log: line", station(good, hostileLog), Where::Stderr,
       "log: " + (dir.path() / ("units-" + nameShown)).string() + "\n"},
      {"a HEX error of the station", station(faulty, log), Where::Stderr, "of " + faultyShown},
      {"log-csv on a folder", {"log-csv", folder}, Where::Stderr, folderShown + " is a folder"},
  };
  if (!testing::kCliOnWindows) {
    cases.push_back(
        {"the station's live slots", station(good, log), Where::Terminal, liveSerial(1)});
    cases.push_back({"the gang's live lines on a terminal", gang, Where::Terminal, liveSerial(2)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    std::filesystem::remove(PathFromUtf8(log));
    const CliRun run =
        c.where == Where::Terminal ? testing::RunCliWithStderrOnTerminal(c.args) : RunCli(c.args);
    EXPECT_NE((c.where == Where::Stdout ? run.out : run.err).find(c.shown), std::string::npos)
        << run.out << run.err;
    for (const std::string& r : raw) {
      EXPECT_EQ(run.out.find(r), std::string::npos) << "raw in stdout: " << run.out;
      EXPECT_EQ(run.err.find(r), std::string::npos) << "raw in stderr: " << run.err;
    }
  }

  // The warning that the image file changed on disk while the station runs: the file is written
  // anew while the first unit loads (slowly), and the station tells once that unit has ended.
  const TempDir capture;
  const int changed = testing::RunCliActingAtCue(
      {"station", hostile, "--chip", "C8051F320", "--simulate-arrivals", "2", "--units", "2",
       "--simulate-fault", "0:slow@4:400", "--log", (dir.path() / "changed.jsonl").string()},
      "loading sim:0", [&] { dir.Write(name, ReadWholeFile(good) + "\r\n"); }, capture);
  EXPECT_EQ(changed, kExitOk);
  const std::string changedErr = ReadWholeFile(capture.path() / "err");
  EXPECT_NE(changedErr.find("warning: " + hostileShown + " changed on disk"), std::string::npos)
      << changedErr;
  for (const std::string& r : raw) EXPECT_EQ(changedErr.find(r), std::string::npos) << changedErr;

  // JSON keeps the text as it is.
  const CliRun list = RunCli({"list", "--simulate", "--json", "--simulate-serial", serial});
  EXPECT_EQ(nlohmann::json::parse(list.out)[0]["serial"], serial);
  const CliRun info = RunCli({"info", hostile, "--json"});
  EXPECT_EQ(nlohmann::json::parse(info.out)["path"], hostile);
  const CliRun units = RunCli({"station", good, "--chip", "C8051F320", "--simulate-arrivals", "1",
                               "--units", "1", "--json", "--simulate-serial", serial, "--log",
                               (dir.path() / "json.jsonl").string()});
  EXPECT_EQ(nlohmann::json::parse(units.out)["serial"], serial);
}

}  // namespace
}  // namespace tessaline::cli
