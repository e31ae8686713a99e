// tessaline-cli station and log-csv, run as the user runs them, with simulated programmers that
// arrive over time.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "cli/exit_codes.h"
#include "core/utf8_path.h"
#include "tests/cli/run_cli.h"
#include "tests/hex_fixture.h"

namespace tessaline::cli {
namespace {

using testing::CliRun;
using testing::InterruptWhenSeen;
using testing::Lines;
using testing::ReadWholeFile;
using testing::RunCli;
using testing::TempDir;

struct Files {
  TempDir dir;
  std::string hex = testing::WriteBankSet(dir, "fw", 2000).string();
  std::string log = (dir.path() / "units.jsonl").string();
};

TEST(CliStation, LoadsEveryArrivingUnitAndRecordsEachOne) {
  Files files;
  const CliRun run = RunCli({"station", files.hex, "--chip", "C8051F320", "--simulate-arrivals",
                             "5", "--units", "5", "--log", files.log});
  ASSERT_EQ(run.exitCode, kExitOk) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  const std::regex unitLine(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d  sim:\d  SIM100\d  ok  \d+\.\d\d s)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, unitLine)) << line;
  EXPECT_NE(run.err.find("station stopped: 5 units loaded, 0 failed"), std::string::npos)
      << run.err;

  const std::vector<std::string> records = Lines(ReadWholeFile(files.log));
  ASSERT_EQ(records.size(), 5u);
  for (const std::string& line : records) {
    const auto record = nlohmann::json::parse(line);
    EXPECT_EQ(record["outcome"], "ok");
    EXPECT_EQ(record["length"], 2000);
    EXPECT_EQ(record["model"], "C8051F320");
  }

  // The same log for a spreadsheet: a header and a row per unit.
  const CliRun csv = RunCli({"log-csv", files.log});
  EXPECT_EQ(csv.exitCode, kExitOk) << csv.err;
  const std::vector<std::string> rows = Lines(csv.out);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].rfind("time,programmer,serial,file,length,crc16,model,code,outcome,", 0), 0u);
  EXPECT_NE(rows[1].find(",2000,"), std::string::npos) << rows[1];
}

// Names beyond ASCII for the image, the log and the log's folder: each is the file the operator
// named (on Windows the arguments are UTF-8 from the wide command line; a name made from them
// through the code page would open or create another file, or none). log-csv reads the same log.
TEST(CliStation, ImageAndLogNamedBeyondAscii) {
  TempDir dir;
  const std::string hex = testing::WriteBankSet(dir, "固件", 2000).string();
  std::filesystem::create_directory(dir.path() / PathFromUtf8("日志"));
  for (const std::string log : {"日志.jsonl", "日志/units.jsonl"}) {
    SCOPED_TRACE(log);
    const std::string path = Utf8Of(dir.path() / PathFromUtf8(log));
    const CliRun run = RunCli({"station", hex, "--chip", "C8051F320", "--simulate-arrivals", "2",
                               "--units", "2", "--log", path});
    ASSERT_EQ(run.exitCode, kExitOk) << run.err;
    EXPECT_NE(run.err.find("log: " + path + "\n"), std::string::npos) << run.err;
    const std::vector<std::string> records = Lines(ReadWholeFile(path));
    ASSERT_EQ(records.size(), 2u);
    for (const std::string& line : records) {
      const auto record = nlohmann::json::parse(line);
      EXPECT_EQ(record["outcome"], "ok");
      EXPECT_EQ(record["file"], hex);
    }
    const CliRun csv = RunCli({"log-csv", path});
    EXPECT_EQ(csv.exitCode, kExitOk) << csv.err;
    const std::vector<std::string> rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 3u) << csv.out;
    EXPECT_NE(rows[1].find("固件.hex,2000,"), std::string::npos) << rows[1];
  }
  // Nothing else was made beside them under another name.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(Utf8Of(entry.path().filename()));
  }
  EXPECT_EQ(names, (std::set<std::string>{"固件.hex", "日志", "日志.jsonl"}));
}

TEST(CliStation, JsonLinesAreTheLogsRecordsAndAFailureGivesItsExitCode) {
  Files files;
  const CliRun run =
      RunCli({"station", files.hex, "--chip", "C8051F320", "--simulate-arrivals", "2",
              "--simulate-fault", "0:unplug@4", "--units", "1", "--json", "--log", files.log});
  EXPECT_EQ(run.exitCode, kExitDeviceGone) << run.err;
  EXPECT_EQ(run.out, ReadWholeFile(files.log));
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  const auto failed = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(failed["serial"], "SIM1000");
  EXPECT_EQ(failed["outcome"], "device-gone");
  EXPECT_EQ(failed["exitCode"], kExitDeviceGone);
  EXPECT_EQ(failed["failedStep"]["step"], "block");
  EXPECT_NE(failed["message"].get<std::string>().find("unplugged during block 2 of 4"),
            std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(lines[1])["outcome"], "ok");
}

// Who made each unit, as the station, a download and a gang were told: in every record of the
// log, and in log-csv's last columns.
TEST(CliStation, WhoMadeEachUnitIsInItsRecord) {
  Files files;
  const std::vector<std::string> madeBy = {"--operator",   "李伟",  "--work-order",
                                           "WO-2027-0113", "--lot", "L7"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), madeBy.begin(), madeBy.end());
    return args;
  };
  ASSERT_EQ(RunCli(with({"station", files.hex, "--chip", "C8051F320", "--simulate-arrivals", "2",
                         "--units", "2", "--log", files.log}))
                .exitCode,
            kExitOk);
  ASSERT_EQ(
      RunCli(with({"download", files.hex, "--chip", "C8051F320", "--simulate", "--log", files.log}))
          .exitCode,
      kExitOk);
  ASSERT_EQ(RunCli(with({"download", files.hex, "--chip", "C8051F320", "--simulate",
                         "--simulate-count", "2", "--all", "--log", files.log}))
                .exitCode,
            kExitOk);
  // And one without: its record names nobody.
  ASSERT_EQ(RunCli({"download", files.hex, "--chip", "C8051F320", "--simulate", "--log", files.log})
                .exitCode,
            kExitOk);
  const std::vector<std::string> records = Lines(ReadWholeFile(files.log));
  ASSERT_EQ(records.size(), 6u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto record = nlohmann::ordered_json::parse(records[i]);
    if (i == 5) {
      EXPECT_FALSE(record.contains("operator") || record.contains("workOrder") ||
                   record.contains("lot"))
          << records[i];
      continue;
    }
    EXPECT_EQ(record["operator"], "李伟") << records[i];
    EXPECT_EQ(record["workOrder"], "WO-2027-0113");
    EXPECT_EQ(record["lot"], "L7");
    EXPECT_EQ(std::prev(record.end()).key(), "lot");
  }
  const CliRun csv = RunCli({"log-csv", files.log});
  ASSERT_EQ(csv.exitCode, kExitOk) << csv.err;
  std::vector<std::string> rows = Lines(csv.out);
  ASSERT_EQ(rows.size(), 7u);
  for (std::string& row : rows) {
    if (row.ends_with('\r')) row.pop_back();
  }
  EXPECT_TRUE(rows[0].ends_with(",jobSha256,operator,workOrder,lot")) << rows[0];
  EXPECT_TRUE(rows[1].ends_with(",李伟,WO-2027-0113,L7")) << rows[1];
  EXPECT_TRUE(rows[6].ends_with(",,,")) << rows[6];
}

TEST(CliStation, RefusesToStartWithoutAGoodImageAndAWritableLog) {
  Files files;
  const std::string empty = files.dir.Write("empty.hex", testing::kEofRecord).string();
  const std::string bad = files.dir.Write("bad.hex", ":0400000001020304F0\r\n").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  std::vector<Case> cases = {
      {{empty, "--log", files.log}, kExitImage, "holds no data to download"},
      {{bad, "--log", files.log}, kExitImage, "checksum mismatch at line 1"},
      {{files.hex, "--log", files.dir.path().string()}, kExitIo, "is not a regular file"},
      {{files.hex, "--log", (files.dir.path() / "no" / "u.jsonl").string()},
       kExitIo,
       "cannot open the unit log"},
      {{files.hex, "--log", files.log, "--simulate-fault", "3:noanswer@0"},
       kExitUsage,
       "no simulated programmer 3"},
      {{files.hex, "--log", files.log, "--records", ""}, kExitUsage, "CONN is empty"},
      {{files.hex, "--log", files.log, "--operator", " Li"},
       kExitUsage,
       "the operator ' Li' starts or ends with a space"},
      {{files.hex, "--log", files.log, "--work-order", "WO-1\r"},
       kExitUsage,
       "the work order 'WO-1\\x0D' holds a control character"},  // printed printable
      {{files.hex, "--log", files.log, "--operator", ""}, kExitUsage, "the operator is empty"},
      {{files.hex, "--log", files.log, "--lot", std::string(65, 'L')},
       kExitUsage,
       "is longer than 64 characters"},
  };
  // Windows has no FIFOs in folders.
  if (!testing::kCliOnWindows) {
    const std::string fifo = (files.dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({{files.hex, "--log", fifo}, kExitIo, "is not a regular file"});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args = {"station", "--chip", "C8051F320", "--simulate-arrivals", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = RunCli(args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(files.log)) << "a refused start wrote a log";
}

// --product takes the image from the plant's database: refused as a usage error without
// --records, beside another image, with a name that is no product's, or with a check interval
// beyond 10 s, with --trust but neither --job nor --product, or with a trust file that cannot be
// used (before the database is asked); a database that cannot be reached without a kept job
// starts nothing.
TEST(CliStation, TheProductsReleasedJobNeedsTheRecordsAndNoOtherImage) {
  Files files;
  const std::vector<std::pair<std::vector<std::string>, std::string>> usage = {
      {{"--product", "board-a"}, "--product requires --records"},
      {{files.hex, "--chip", "C8051F320", "--product", "board-a", "--records", "DSN=x"},
       "excludes --product"},
      {{"--product", "a b", "--records", "DSN=x"}, "a product's name is"},
      {{"--product", "board-a", "--records", "DSN=x", "--release-check", "60"}, "--release-check"},
      {{files.hex, "--chip", "C8051F320", "--release-check", "1"},
       "--release-check requires --product"},
      {{files.hex, "--chip", "C8051F320", "--trust", files.hex},
       "--trust requires --job or --product"},
      {{"--product", "board-a", "--records", "DSN=x", "--trust", files.hex}, "no public key"},
  };
  for (const auto& [args, message] : usage) {
    std::vector<std::string> all = {"station", "--simulate", "--log", files.log};
    all.insert(all.end(), args.begin(), args.end());
    const CliRun run = RunCli(all);
    SCOPED_TRACE(message);
    EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  const CliRun run = RunCli({"station", "--simulate", "--log", files.log, "--product", "board-a",
                             "--records", "DSN=tessaline-no-such-source"});
  EXPECT_EQ(run.exitCode, kExitIo) << run.err;
  EXPECT_NE(run.err.find("no job of board-a was kept here"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(files.log)) << "a refused start wrote a log";
}

// Ctrl-C, SIGTERM (a service stopped) and SIGHUP (the terminal closed, SSH dropped) with six
// units waiting for an answer that would take the whole --timeout: all are cancelled at once,
// their links closed and their records written as cancelled.
TEST(CliStation, ASignalCancelsTheUnitsInFlightAndRecordsThem) {
  constexpr auto kTimeout = std::chrono::seconds(20);
  for (const testing::NamedSignal signal : testing::CancellingSignals()) {
    SCOPED_TRACE(signal.name);
    Files files;
    const TempDir capture;
    const auto started = std::chrono::steady_clock::now();
    const int exitCode = InterruptWhenSeen(
        {"station", files.hex, "--chip", "C8051F320", "--simulate-arrivals", "6",
         "--simulate-fault", "noanswer@4", "--timeout",
         std::to_string(std::chrono::milliseconds(kTimeout).count()), "--log", files.log},
        "loading sim:5", capture, signal.signo);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kTimeout / 2);
    EXPECT_EQ(exitCode, kExitCancelled) << ReadWholeFile(capture.path() / "err");
    const std::vector<std::string> records = Lines(ReadWholeFile(files.log));
    ASSERT_EQ(records.size(), 6u);
    for (const std::string& line : records) {
      EXPECT_EQ(nlohmann::json::parse(line)["outcome"], "cancelled");
    }
    EXPECT_EQ(Lines(ReadWholeFile(capture.path() / "out")).size(), 6u);
  }
}

// A log deleted or replaced while the station runs (an operator's clean-up, a backup tool): the
// station says so and stops, and no record goes to a file nobody will read, nor to the new one.
TEST(CliStation, ALogDeletedOrReplacedWhileItRunsStopsTheStation) {
  // Windows refuses both while the station holds the log; wine cannot refuse this Linux test.
  if (testing::kCliOnWindows) GTEST_SKIP() << "the log cannot be deleted on Windows";
  struct Case {
    const char* what;
    bool replace;
  };
  for (const Case c : {Case{"deleted", false}, Case{"replaced", true}}) {
    SCOPED_TRACE(c.what);
    Files files;
    const TempDir capture;
    const int exitCode = testing::RunCliActingAtCue(
        {"station", files.hex, "--chip", "C8051F320", "--simulate-arrivals", "3", "--units", "3",
         "--simulate-fault", "slow@4:300", "--log", files.log},
        "loading sim:0",
        [&] {
          std::filesystem::remove(files.log);
          if (c.replace) files.dir.Write("units.jsonl", "{\"other\":1}\n");
        },
        capture);
    const std::string err = ReadWholeFile(capture.path() / "err");
    EXPECT_EQ(exitCode, kExitIo) << err;
    EXPECT_NE(err.find("the unit log " + files.log + " was deleted or replaced"), std::string::npos)
        << err;
    EXPECT_NE(err.find("not in the log"), std::string::npos) << "the records were lost: " << err;
    if (c.replace) {
      EXPECT_EQ(ReadWholeFile(files.log), "{\"other\":1}\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(files.log));
    }
  }
}

// A record cut off when the station last stopped: the start says so, and log-csv names it.
TEST(CliStation, ACutLineAtTheStartIsToldAndEnded) {
  Files files;
  files.dir.Write("units.jsonl", "{\"time\":\"t\",\"outcome\":\"ok\"}\n{\"time\":\"t\",\"ou");
  const CliRun run = RunCli({"station", files.hex, "--chip", "C8051F320", "--simulate-arrivals",
                             "1", "--units", "1", "--log", files.log});
  EXPECT_EQ(run.exitCode, kExitOk) << run.err;
  EXPECT_NE(run.err.find("warning: the last line of the unit log " + files.log + " was cut off"),
            std::string::npos)
      << run.err;
  const std::vector<std::string> lines = Lines(ReadWholeFile(files.log));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(lines[2])["outcome"], "ok");
  const CliRun csv = RunCli({"log-csv", files.log});
  EXPECT_NE(csv.err.find("line 2 of " + files.log + " is not a unit record"), std::string::npos)
      << csv.err;
}

TEST(CliLogCsv, NamesTheLinesItLeavesOut) {
  TempDir dir;
  const auto log = dir.Write("units.jsonl", "{\"time\":\"t\",\"outcome\":\"ok\"}\n{\"cut");
  const CliRun run = RunCli({"log-csv", log.string()});
  EXPECT_EQ(run.exitCode, kExitOk);
  EXPECT_EQ(Lines(run.out).size(), 2u);
  EXPECT_NE(run.err.find("line 2 of " + log.string() + " is not a unit record"), std::string::npos)
      << run.err;
}

// What is not a unit log is refused at once with the reason (a FIFO would wait for a writer
// forever).
TEST(CliLogCsv, RefusesWhatIsNotALogFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  struct Case {
    std::string path;
    std::string message;
  };
  std::vector<Case> cases = {
      {(dir.path() / "missing.jsonl").string(),
       "cannot read " + (dir.path() / "missing.jsonl").string()},
      {(dir.path() / "folder").string(),
       (dir.path() / "folder").string() + " is a folder, not a unit log"},
  };
  if (!testing::kCliOnWindows) {
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, fifo + " is not a regular file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CliRun run = RunCli({"log-csv", c.path});
    EXPECT_EQ(run.exitCode, kExitIo);
    EXPECT_NE(run.err.find("error: " + c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// --records with a server that cannot be reached: the units are loaded and logged as without it,
// the counters' line on the terminal says that the records wait and why, the end says how many
// wait, and the password is shown nowhere.
TEST(CliStation, RecordsThatCannotGoWaitAndTheCountersSaySo) {
  if (testing::kCliOnWindows) GTEST_SKIP() << "wine has no console on a pseudo-terminal";
  Files files;
  const CliRun run = testing::RunCliWithStderrOnTerminal(
      {"station", files.hex, "--chip", "C8051F320", "--simulate-arrivals", "3", "--units", "3",
       "--log", files.log, "--records", "Driver=/nonexistent/odbc-driver.so;Uid=s;Pwd=Se-cr3t;"});
  ASSERT_EQ(run.exitCode, kExitOk) << run.err;
  EXPECT_EQ(Lines(ReadWholeFile(files.log)).size(), 3u);
  // The records' status on a line of its own: its state whole, only its reason cut at the
  // terminal's width.
  EXPECT_NE(run.err.find("loaded 3  failed 0  (Ctrl-C ends)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("records: forwarded 0 / waiting 3 / server unreachable ("),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("3 records wait in the log"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Pwd=***"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Se-cr3t"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Se-cr3t"), std::string::npos) << run.out;
}

// The production line's lock in a folder of the test's own, as TESSALINE_LINE_LOCK names it for
// runs with simulated programmers (which need none otherwise): one station per PC, gangs beside
// gangs but not beside a station.
class OwnLineLock {
 public:
  OwnLineLock() { ::setenv("TESSALINE_LINE_LOCK", dir.path().c_str(), 1); }
  ~OwnLineLock() { ::unsetenv("TESSALINE_LINE_LOCK"); }
  TempDir dir;
};

std::vector<std::string> StationArgs(const Files& files, std::vector<std::string> more) {
  std::vector<std::string> args = {"station", files.hex, "--chip", "C8051F320", "--log", files.log};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(CliStation, OneStationPerPcAndNoGangBesideIt) {
  const OwnLineLock lock;
  Files files, other;
  testing::BackgroundCli first(StationArgs(files, {"--simulate"}));
  ASSERT_TRUE(first.WaitForErr("waiting for programmers")) << first.Err();

  const CliRun second = RunCli(StationArgs(other, {"--simulate"}));
  EXPECT_EQ(second.exitCode, kExitOpenFailed) << second.err;
  EXPECT_NE(second.err.find("another station ("), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("tessaline-cli station, since "), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("one station per PC"), std::string::npos) << second.err;
  if (!testing::kCliOnWindows) {
    EXPECT_NE(second.err.find("pid " + std::to_string(first.pid())), std::string::npos)
        << second.err;
  }
  EXPECT_FALSE(std::filesystem::exists(other.log)) << "a refused station wrote a log";

  const CliRun gang = RunCli(
      {"download", files.hex, "--chip", "C8051F320", "--simulate=2", "--all", "--log", other.log});
  EXPECT_EQ(gang.exitCode, kExitOpenFailed) << gang.err;
  EXPECT_NE(gang.err.find("a station ("), std::string::npos) << gang.err;
  EXPECT_NE(gang.err.find("end the station first"), std::string::npos) << gang.err;

  EXPECT_EQ(first.Interrupt(), kExitOk) << first.Err();
  // Ended, it leaves the line to the next.
  const CliRun next = RunCli(StationArgs(other, {"--simulate-arrivals", "1", "--units", "1"}));
  EXPECT_EQ(next.exitCode, kExitOk) << next.err;
}

// Under --trust a job is checked before the line is taken: while a station runs, a station or a
// gang given an unsigned job is refused as such (exit code 3), not as the line's second, and a
// bad trust file likewise (exit code 2); neither writes a log.
TEST(CliStation, ATrustRefusalComesBeforeTheLine) {
  const OwnLineLock lock;
  Files files, other;
  const std::string job = (other.dir.path() / "j.tjob").string();
  const std::string keys = (other.dir.path() / "eng").string();
  ASSERT_EQ(RunCli({"job", "keygen", "-o", keys}).exitCode, kExitOk);
  ASSERT_EQ(RunCli({"job", "create", other.hex, "--chip", "C8051F320", "-o", job}).exitCode,
            kExitOk);
  testing::BackgroundCli first(StationArgs(files, {"--simulate"}));
  ASSERT_TRUE(first.WaitForErr("waiting for programmers")) << first.Err();
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* words;
  } cases[] = {
      {{"station", "--job", job, "--trust", keys + ".pub", "--simulate"}, kExitImage, "not signed"},
      {{"download", "--job", job, "--trust", keys + ".pub", "--simulate=2", "--all"},
       kExitImage,
       "not signed"},
      {{"station", "--job", job, "--trust", job, "--simulate"}, kExitUsage, "no public key"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--log", other.log});
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << args[0] << ": " << run.err;
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(other.log)) << args[0];
  }
  EXPECT_EQ(first.Interrupt(), kExitOk) << first.Err();
}

// A station killed in the middle leaves its lock file, and its description in it: neither blocks
// the next station nor a gang, since the lock went with the process.
TEST(CliStation, AKilledStationBlocksNobody) {
  const OwnLineLock lock;
  Files files;
  {
    testing::BackgroundCli killed(StationArgs(files, {"--simulate"}));
    ASSERT_TRUE(killed.WaitForErr("waiting for programmers")) << killed.Err();
    killed.Kill();
  }
  if (!testing::kCliOnWindows) {
    EXPECT_NE(ReadWholeFile(lock.dir.path() / "tessaline-station.lock")
                  .find("program tessaline-cli station"),
              std::string::npos);
  }
  const CliRun gang = RunCli(
      {"download", files.hex, "--chip", "C8051F320", "--simulate=2", "--all", "--log", files.log});
  EXPECT_EQ(gang.exitCode, kExitOk) << gang.err;
  const CliRun next = RunCli(StationArgs(files, {"--simulate-arrivals", "1", "--units", "1"}));
  EXPECT_EQ(next.exitCode, kExitOk) << next.err;
}

TEST(CliStation, GangsRunBesideGangsButNoStationBesideThem) {
  const OwnLineLock lock;
  Files files, other;
  testing::BackgroundCli repeating({"download", files.hex, "--chip", "C8051F320", "--simulate=2",
                                    "--all", "--repeat", "--log", files.log});
  ASSERT_TRUE(repeating.WaitForErr("round 1 done")) << repeating.Err();

  const CliRun beside = RunCli(
      {"download", files.hex, "--chip", "C8051F320", "--simulate=2", "--all", "--log", other.log});
  EXPECT_EQ(beside.exitCode, kExitOk) << beside.err;
  const CliRun station = RunCli(StationArgs(other, {"--simulate"}));
  EXPECT_EQ(station.exitCode, kExitOpenFailed) << station.err;
  EXPECT_NE(station.err.find("a gang download (download --all or --device) runs on this PC"),
            std::string::npos)
      << station.err;
  EXPECT_EQ(repeating.Interrupt(), kExitOk) << repeating.Err();
}

// All 16 slots taken: the 17th programmer is said to wait, by its serial, as it waits and at the
// end; it is held, and nothing is sent to it.
TEST(CliStation, TheSeventeenthProgrammerIsSaidToWait) {
  Files files;
  testing::BackgroundCli station(StationArgs(files, {"--simulate=17"}));
  ASSERT_TRUE(station.WaitFor([&] { return Lines(station.Out()).size() == 16; })) << station.Err();
  EXPECT_NE(station.Err().find("1 programmer waits for a free slot: SIM1016\n"), std::string::npos)
      << station.Err();
  EXPECT_EQ(station.Interrupt(), kExitOk);
  const std::string err = station.Err();
  EXPECT_NE(err.find("station stopped: 16 units loaded, 0 failed\n"
                     "1 programmer waits for a free slot: SIM1016 (not loaded)\n"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace tessaline::cli
