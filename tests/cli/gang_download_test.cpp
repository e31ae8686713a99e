// tessaline-cli download with several programmers (--all, --device more than once, --wait-count,
// --repeat), run as the user runs it, against four simulated programmers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/exit_codes.h"
#include "tests/cli/run_cli.h"
#include "tests/hex_fixture.h"

namespace tessaline::cli {
namespace {

using testing::CliRun;
using testing::InterruptWhenSeen;
using testing::RunCli;
using testing::TempDir;

// A 2000-byte image: 4 blocks; steps per programmer: connect 0, begin 1, header 2, block k at
// k + 2, close 7.
struct Files {
  // Must stay declared before `good`: default member initializers run in declaration order, and
  // WriteBankSet needs the folder to exist.
  TempDir dir;
  std::string good = testing::WriteBankSet(dir, "good", 2000).string();
};

// Builds the command line for four simulated programmers. `more` goes last and has to say how
// programmers are chosen (--all, --device, --wait-count or --repeat), since nothing in the fixed
// part does.
std::vector<std::string> Gang(const Files& files, std::vector<std::string> more) {
  std::vector<std::string> args = {"download", files.good, "--chip", "C8051F320", "--simulate=4"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The summary row of `path`.
std::string Row(const std::string& out, const std::string& path) {
  // A row is its number, two spaces, the path, a space, then the rest of the line. The space after
  // the path keeps sim:1 from matching a longer path such as sim:10. The path goes into the
  // expression unescaped, which works for sim:N because it holds no special characters.
  const std::regex row("(^|\n)(\\d+  " + path + " [^\n]*)");
  std::smatch m;
  // Group 2 leaves out the newline that group 1 may have matched, so callers can anchor their
  // patterns with ^ and $ to the row itself. A missing row gives an empty string, which none of
  // the callers' patterns match.
  return std::regex_search(out, m, row) ? m[2].str() : "";
}

TEST(CliGang, AllFourLoadedWithATableOrAJsonArray) {
  Files files;
  const CliRun run = RunCli(Gang(files, {"--all"}));
  EXPECT_EQ(run.exitCode, kExitOk) << run.err;
  for (int i = 0; i < 4; ++i) {
    const std::string path = "sim:" + std::to_string(i);
    // Row numbers count from 1 and simulated paths from 0: for i = 2 the row must read "3  sim:2",
    // then SIM1002, ok, 4/4 and the seconds. The closing $ also rejects a message after the time.
    EXPECT_TRUE(std::regex_search(
        Row(run.out, path), std::regex("^" + std::to_string(i + 1) + "  " + path + " +SIM100" +
                                       std::to_string(i) + "  ok +4/4 +[0-9.]+ s$")))
        << run.out;
  }
  EXPECT_NE(run.out.find("4 programmers: 4 loaded\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");  // not a terminal: no progress lines

  const CliRun json = RunCli(Gang(files, {"--all", "--json"}));
  EXPECT_EQ(json.exitCode, kExitOk) << json.err;
  const auto array = nlohmann::json::parse(json.out);
  // ASSERT rather than EXPECT, because the loop below indexes four elements. The indexing also
  // checks that the array follows the programmers' list, whichever finishes first.
  ASSERT_EQ(array.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(array[i]["programmer"], "sim:" + std::to_string(i));
    EXPECT_EQ(array[i]["serial"], "SIM100" + std::to_string(i));
    EXPECT_EQ(array[i]["outcome"], "ok");
    EXPECT_EQ(array[i]["blocksDone"], 4);
    EXPECT_EQ(array[i]["length"], 2000);
  }
  // One vocabulary: a single download's object has the same fields as each of these.
  const CliRun single =
      RunCli({"download", files.good, "--chip", "C8051F320", "--simulate", "--json"});
  const auto singleJson = nlohmann::json::parse(single.out);
  std::vector<std::string> singleKeys, gangKeys;
  // nlohmann::json keeps an object's keys sorted, so the two vectors compare the sets of field
  // names and do not depend on the order in which the fields were written.
  for (auto it = singleJson.begin(); it != singleJson.end(); ++it) singleKeys.push_back(it.key());
  for (auto it = array[0].begin(); it != array[0].end(); ++it) gangKeys.push_back(it.key());
  EXPECT_EQ(singleKeys, gangKeys);
}

// Each case injects faults into some programmers and checks three things: the rows of the
// programmers it names, the exit code, and the closing message on stderr. The healthy programmers
// listed must still reach 4/4, so one failure may not stop the others.
TEST(CliGang, FailuresStayWithTheirProgrammerAndTheFirstInTheListSetsTheExitCode) {
  Files files;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    // Only the paths listed here are checked; a programmer left out of a case may have any row.
    std::vector<std::pair<std::string, std::string>> rows;  // path, regular expression
    const char* err;                                        // regular expression on stderr
  };
  // A fault reads programmer:kind@step. In the first case 2:unplug@5 hits sim:2 at step 5, which
  // is block 5 - 2 = 3. Two blocks are then done (2/4), and the block's address is 2 * 512 =
  // 0x400. A failure at connect, step 0, shows "-" in place of a block count.
  const Case cases[] = {
      {"unplugged mid-way",
       Gang(files, {"--all", "--simulate-fault", "2:unplug@5"}),
       kExitDeviceGone,
       {{"sim:2",
         "device-gone +2/4 .* the programmer was unplugged during block 3 of 4 "
         "\\(address 0x00400\\): plug the programmer in again"},
        {"sim:0", " ok +4/4"},
        {"sim:1", " ok +4/4"},
        {"sim:3", " ok +4/4"}},
       "1 of 4 programmers failed, the first in the list sim:2 \\(device-gone\\)"},
      {"never answers",
       Gang(files, {"--all", "--simulate-fault", "1:noanswer@0", "--timeout", "300"}),
       kExitTimeout,
       {{"sim:1",
         "timeout +- .* no answer from the programmer to the connect command within "
         "300 ms"},
        {"sim:0", " ok +4/4"},
        {"sim:2", " ok +4/4"},
        {"sim:3", " ok +4/4"}},
       "sim:1 \\(timeout\\)"},
      // The second fails late, the fourth at once: the second one's class is the exit code.
      {"first in the list, not in time",
       Gang(files, {"--all", "--simulate-fault", "1:noanswer@4", "--simulate-fault", "3:unplug@0",
                    "--timeout", "300"}),
       kExitTimeout,
       {{"sim:1", "timeout +1/4"}, {"sim:3", "device-gone"}, {"sim:0", " ok"}},
       "2 of 4 programmers failed, the first in the list sim:1 \\(timeout\\)"},
      {"picked by path, in the order given, one not attached",
       Gang(files, {"--device", "sim:3", "--device", "sim:9", "--device", "sim:1"}),
       kExitNoProgrammer,
       {{"sim:3", "^1  sim:3 .* ok"},
        {"sim:9", "^2  sim:9 +- +no-programmer .* no programmer at sim:9"},
        {"sim:1", "^3  sim:1 .* ok"}},
       "sim:9 \\(no-programmer\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // The pattern is searched in this programmer's row alone, so a match elsewhere in the table
    // cannot pass for it.
    for (const auto& [path, pattern] : c.rows) {
      EXPECT_TRUE(std::regex_search(Row(run.out, path), std::regex(pattern))) << path << "\n"
                                                                              << run.out;
    }
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.err))) << run.err;
  }
}

// The records of a log, one JSON object per line, without what differs from run to run.
std::vector<nlohmann::json> Records(const std::string& file) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(testing::ReadWholeFile(file));
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line);
    // What differs from unit to unit: its time, its download's time and its own id.
    EXPECT_EQ(record["unitId"].get<std::string>().size(), 32u) << line;
    record.erase("time");
    record.erase("seconds");
    record.erase("unitId");
    records.push_back(std::move(record));
  }
  return records;
}

// Runs the same image through a gang download, the station command and a single download, each
// with its own log, then compares whole records. Only the time and duration, removed by Records,
// may differ.
TEST(CliGang, LogKeepsARecordOfEveryProgrammerAsTheStationWritesIt) {
  Files files;
  const std::string gangLog = (files.dir.path() / "gang.jsonl").string();
  const std::string stationLog = (files.dir.path() / "station.jsonl").string();
  const std::string singleLog = (files.dir.path() / "single.jsonl").string();
  // Spelled out instead of using Gang, which fixes the count at four: the gang and the station
  // must load the same three programmers for their logs to compare equal.
  const CliRun gang = RunCli(
      {"download", files.good, "--chip", "C8051F320", "--simulate=3", "--all", "--log", gangLog});
  EXPECT_EQ(gang.exitCode, kExitOk) << gang.err;
  const CliRun station = RunCli({"station", files.good, "--chip", "C8051F320", "--simulate=3",
                                 "--units", "3", "--log", stationLog});
  EXPECT_EQ(station.exitCode, kExitOk) << station.err;

  // Sorting by path makes the comparison independent of the order in which records reached the
  // log. The paths end in a single digit, so text order is numeric order and index 2 is sim:2.
  auto byProgrammer = [](std::vector<nlohmann::json> records) {
    std::sort(records.begin(), records.end(),
              [](const auto& a, const auto& b) { return a["programmer"] < b["programmer"]; });
    return records;
  };
  const auto fromGang = byProgrammer(Records(gangLog));
  ASSERT_EQ(fromGang.size(), 3u);
  EXPECT_EQ(fromGang, byProgrammer(Records(stationLog)));
  EXPECT_EQ(fromGang[2]["serial"], "SIM1002");

  // A failed programmer's record says why, as the station's does.
  const std::string faultLog = (files.dir.path() / "fault.jsonl").string();
  // Step 3 is the first data block, so sim:2 gets through connect, begin and header, and its
  // message has to name block 1.
  const CliRun fault = RunCli(Gang(
      files, {"--all", "--simulate-fault", "2:noanswer@3", "--timeout", "300", "--log", faultLog}));
  EXPECT_EQ(fault.exitCode, kExitTimeout) << fault.err;
  const auto withFault = byProgrammer(Records(faultLog));
  ASSERT_EQ(withFault.size(), 4u);
  EXPECT_EQ(withFault[2]["outcome"], "timeout");
  EXPECT_NE(withFault[2]["message"].get<std::string>().find("block 1"), std::string::npos)
      << withFault[2];

  // A single download keeps the same record, and only with --log.
  const CliRun single =
      RunCli({"download", files.good, "--chip", "C8051F320", "--simulate", "--log", singleLog});
  EXPECT_EQ(single.exitCode, kExitOk) << single.err;
  const auto one = Records(singleLog);
  ASSERT_EQ(one.size(), 1u);
  // The single download uses sim:0, so its record has to equal the gang's first one after sorting,
  // field for field.
  EXPECT_EQ(one[0], fromGang[0]);
  // This run has no --log: it must succeed and leave the earlier log at its one record.
  EXPECT_EQ(RunCli(Gang(files, {"--all"})).exitCode, kExitOk);
  EXPECT_EQ(Records(singleLog).size(), 1u);
}

// Covers two kinds of refusal: option combinations rejected as usage errors, and waits that end
// without enough programmers, which give kExitNoProgrammer.
TEST(CliGang, RefusesWhatCannotMeanAnything) {
  Files files;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* err;
  };
  // The first pattern accepts the two options named in either order. With four simulated
  // programmers the valid fault prefixes are 0 to 3, so 4 is the first one out of range; likewise
  // --wait-count 5 can never be met and has to run into its 0.3 s limit, reported as 300 ms.
  const Case cases[] = {
      {"--all with --device", Gang(files, {"--all", "--device", "sim:0"}), kExitUsage,
       "--device excludes --all|--all excludes --device"},
      {"report dumps",
       Gang(files, {"--all", "--json", "--dump-reports", files.dir.path().string()}), kExitUsage,
       "--dump-reports works with one programmer"},
      {"a device twice", Gang(files, {"--device", "sim:0", "--device", "sim:0"}), kExitUsage,
       "--device sim:0 is given twice"},
      {"fault for a programmer not simulated",
       Gang(files, {"--all", "--simulate-fault", "4:unplug@3"}), kExitUsage,
       "no simulated programmer 4"},
      {"none attached",
       {"download", files.good, "--chip", "C8051F320", "--simulate=0", "--all"},
       kExitNoProgrammer,
       "no programmer .* attached.*--wait-count N"},
      {"not enough within the wait", Gang(files, {"--wait-count", "5", "--wait", "0.3"}),
       kExitNoProgrammer, "not ready within 300 ms \\(waiting for 5 programmers: 4 ready\\)"},
      // The first round loads all four; nobody replaces them for the second.
      {"the next round never comes", Gang(files, {"--repeat", "--wait", "0.3"}), kExitNoProgrammer,
       "not ready within 300 ms \\(waiting for 4 programmers: 0 ready; to be "
       "replaced: sim:0, sim:1, sim:2, sim:3\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.err))) << run.err;
  }
  // Enough attached: the wait ends at once.
  const CliRun ready = RunCli(Gang(files, {"--wait-count", "4"}));
  EXPECT_EQ(ready.exitCode, kExitOk) << ready.err;
  // Neither --all nor --device was given: --wait-count alone is enough to have all four
  // programmers loaded.
  EXPECT_NE(ready.out.find("4 programmers: 4 loaded"), std::string::npos) << ready.out;
}

TEST(CliGang, CtrlCCancelsEveryProgrammerOrEndsTheRepeat) {
  Files files;
  {
    SCOPED_TRACE("during a round");
    // Every programmer's block 2 answer takes a second: Ctrl-C comes once the first one is under
    // way, and stops each wherever it is (on a loaded machine the others may lag behind).
    const TempDir capture;
    // The fault has no programmer prefix, so it applies to all four. --progress is needed because
    // stderr is captured, not a terminal, and would otherwise never show the "block 1/4" cue. Step
    // 4 is block 2, so the cue appears before the slow answer is due.
    const int code =
        InterruptWhenSeen(Gang(files, {"--all", "--progress", "--simulate-fault", "slow@4:1000"}),
                          "block 1/4", capture);
    EXPECT_EQ(code, kExitCancelled);
    const std::string out = testing::ReadWholeFile(capture.path() / "out");
    for (int i = 0; i < 4; ++i) {
      // A programmer that has not reached the blocks shows "-"; the others show 0 to 3 blocks
      // done. 4/4 is left out on purpose: no programmer may finish its image after the Ctrl-C. The
      // message depends on whether the next command had already been sent.
      EXPECT_TRUE(std::regex_search(
          Row(out, "sim:" + std::to_string(i)),
          std::regex("cancelled +(-|[0-3]/4) .* cancelled (before|while waiting)")))
          << out;
    }
  }
  {
    SCOPED_TRACE("between rounds of --repeat");
    const TempDir capture;
    // Here the signal arrives after a completed round, while the command waits for new
    // programmers. That is the normal way to end --repeat, so the exit code is kExitOk and not
    // kExitCancelled.
    const int code =
        InterruptWhenSeen(Gang(files, {"--repeat", "--json"}), "round 1 done", capture);
    EXPECT_EQ(code, kExitOk);
    const std::string out = testing::ReadWholeFile(capture.path() / "out");
    // With --repeat each round's array takes one line of stdout, so the text up to the first
    // newline is the whole of round 1.
    const auto round = nlohmann::json::parse(out.substr(0, out.find('\n')));
    ASSERT_EQ(round.size(), 4u);
    for (const auto& programmer : round) EXPECT_EQ(programmer["outcome"], "ok");
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one round only: nobody replaced them
    const std::string err = testing::ReadWholeFile(capture.path() / "err");
    // Programmers already loaded do not count as ready while they stay plugged in, hence 0 ready
    // although four are attached.
    EXPECT_NE(err.find("waiting for 4 programmers: 0 ready; to be replaced: sim:0, sim:1, sim:2, "
                       "sim:3"),
              std::string::npos)
        << err;
  }
}

}  // namespace
}  // namespace tessaline::cli
