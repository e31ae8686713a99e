// `records` against the tests' real PostgreSQL server: the latest record is the last one written
// (the later line of a log, the row the server received last), whatever the station's clock said,
// in a table of today's shape and in one an older version made; and the server itself answers
// --serial and --since.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/forwarder.h"
#include "records/odbc.h"
#include "records/plant_record.h"
#include "records/unit_table.h"
#include "tests/cli/run_cli.h"
#include "tests/records/pg_server.h"
#include "tests/records/sql.h"

namespace tessaline::records {
namespace {

using testing::PgServer;
using testing::Sql;
using testing::TempDir;

class RecordsAnswer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PgServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    static int made = 0;
    database_ = "answer_" + std::to_string(++made);
    Sql(server_->Connection(), "CREATE DATABASE " + database_);
  }

  std::string Connection() const { return server_->Connection(database_); }

  // The table as this version makes it, or as one before received_seq made it.
  void MakeTable(bool older = false) const {
    std::string sql = CreateTableSql(DialectFor("PostgreSQL"));
    if (older) {
      const std::size_t at = sql.find(", " + std::string(kReceivedSeq));
      ASSERT_NE(at, std::string::npos) << sql;
      sql = sql.substr(0, at) + ")";
    }
    Sql(Connection(), sql);
  }

  // Writes `lines` to a log and sends each, in that order, to the table as a station would.
  std::filesystem::path WriteAndSend(const std::vector<std::string>& lines) const {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const std::filesystem::path log = dir_.Write("units.jsonl", text);
    OdbcError error;
    const auto c = OdbcConnection::Open(Connection(), {}, error);
    EXPECT_TRUE(c) << error.message;
    if (!c) return log;
    for (const std::string& line : lines) {
      const std::optional<PlantRecord> r = RecordFromLine(line, "station-7", "/l", 0);
      EXPECT_TRUE(r) << line;
      if (r) {
        EXPECT_EQ(Insert(*c, DialectFor("PostgreSQL"), *r, error), InsertOutcome::Inserted)
            << error.message;
      }
    }
    return log;
  }

  // "serial:job " for each record `records` prints as JSON.
  static std::string Jobs(const testing::CliRun& run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string out;
    for (const auto& r : nlohmann::json::parse(run.out)) {
      out += r["serial"].get<std::string>() + ":" + r["job"].get<std::string>() + " ";
    }
    return out;
  }

  static PgServer* server_;
  TempDir dir_;
  std::string database_;
};

PgServer* RecordsAnswer::server_ = nullptr;

std::string Line(const std::string& serial, const std::string& time, const std::string& job,
                 const std::string& outcome = "ok") {
  static int made = 0;
  return R"({"time":")" + time + R"(","serial":")" + serial + R"(","outcome":")" + outcome +
         R"(","job":")" + job + R"(","file":"a.hex","unitId":"u)" + std::to_string(++made) +
         R"(","host":"station-7"})";
}

// A unit loaded with job A, then with job B after the station's clock went back an hour; another
// after a clock years ahead was put right. From the log, from the table, and by the README's SQL,
// the programmer holds what it was loaded with last. A table made before received_seq orders by
// the server's arrival time and says so once.
TEST_F(RecordsAnswer, TheLastWrittenWinsWhateverTheClock) {
  const std::vector<std::string> lines = {
      Line("SIM1", "2026-12-16T10:00:00+01:00", "a.tjob"),
      Line("SIM2", "2031-01-01T00:00:00+01:00", "ahead.tjob"),
      Line("SIM1", "2026-12-16T09:00:00+01:00", "b.tjob"),
      Line("SIM2", "2026-12-16T09:30:00+01:00", "right.tjob"),
  };
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "a table made before received_seq" : "today's table");
    Sql(Connection(), "DROP TABLE IF EXISTS tessaline_units");
    MakeTable(older);
    const std::filesystem::path log = WriteAndSend(lines);
    const std::string expected = "SIM1:b.tjob SIM2:right.tjob ";
    EXPECT_EQ(Jobs(testing::RunCli({"records", "--json", "--log", log.string()})), expected);
    const testing::CliRun server =
        testing::RunCli({"records", "--json", "--records", Connection()});
    EXPECT_EQ(Jobs(server), expected);
    // Oldest first is first written first.
    const std::string history = "SIM1:a.tjob SIM1:b.tjob SIM2:ahead.tjob SIM2:right.tjob ";
    EXPECT_EQ(Jobs(testing::RunCli({"records", "--json", "--history", "--log", log.string()})),
              history);
    EXPECT_EQ(Jobs(testing::RunCli({"records", "--json", "--history", "--records", Connection()})),
              history);
    // The table, printed from two asks of the server, warns once.
    const testing::CliRun table = testing::RunCli({"records", "--records", Connection()});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("b.tjob"), std::string::npos) << table.out;
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = table.err.find("received_seq", at)) != std::string::npos; ++at) {
      ++warnings;
    }
    EXPECT_EQ(warnings, older ? 1u : 0u) << table.err;
    if (!older) {
      // README: what each programmer holds.
      const OdbcRows rows = Sql(Connection(),
                                "SELECT DISTINCT ON (serial) serial, time, job, file, length, "
                                "crc16, model, host FROM tessaline_units WHERE outcome = 'ok' "
                                "ORDER BY serial, received_seq DESC");
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0][2].value_or(""), "b.tjob");
      EXPECT_EQ(rows[1][2].value_or(""), "right.tjob");
    }
  }
}

// A unit record naming who made it (only what is given).
std::string MadeLine(const std::string& serial, const std::string& workOrder,
                     const std::string& outcome = "ok", const std::string& operatorName = "Ana") {
  static int made = 0;
  nlohmann::ordered_json r = {{"time", "2026-12-16T08:00:0" + std::to_string(made % 10) + "Z"},
                              {"serial", serial},
                              {"outcome", outcome},
                              {"unitId", "m" + std::to_string(++made)}};
  if (!operatorName.empty()) r["operator"] = operatorName;
  if (!workOrder.empty()) r["workOrder"] = workOrder;
  r["lot"] = "L1";
  return r.dump();
}

// A table made before the columns of who made each unit still takes records (they are in each
// record's `record`), and the forwarder says the table lacks them; `records setup` adds the
// columns and fills them from the records there, and from then on the operator, the work order
// and the lot reach their columns; the view per work order counts the units; `records
// --work-order` answers alike from the log and from the table.
TEST_F(RecordsAnswer, WhoMadeEachUnitReachesTheTableBeforeAndAfterTheUpgrade) {
  std::string older = CreateTableSql(DialectFor("PostgreSQL"));
  const std::string madeBy = ", operator_name TEXT, work_order TEXT, lot TEXT";
  ASSERT_NE(older.find(madeBy), std::string::npos) << older;
  older.erase(older.find(madeBy), madeBy.size());
  Sql(Connection(), older);

  const std::filesystem::path log =
      dir_.Write("units.jsonl", MadeLine("S1", "WO-1") + "\n" + MadeLine("S2", "WO-1", "timeout") +
                                    "\n" + MadeLine("S3", "", "ok", "") + "\n");
  const auto forward = [&](std::uint64_t count) {
    ForwarderOptions options;
    options.log = log;
    options.connection = Connection();
    options.host = "station-7";
    options.retryMin = std::chrono::milliseconds(50);
    Forwarder forwarder(options);
    EXPECT_TRUE(forwarder.WaitFor(
        [&](const ForwarderStatus& s) {
          return s.state == ForwardState::Forwarded && s.waiting == 0 && s.forwarded == count;
        },
        std::chrono::seconds(60)))
        << forwarder.Status().reason;
    return forwarder.Status();
  };
  EXPECT_TRUE(forward(3).tableWithoutMadeBy);
  EXPECT_EQ(*Sql(Connection(),
                 "SELECT count(*) FROM tessaline_units WHERE record ->> 'workOrder' = 'WO-1'")
                 .at(0)
                 .at(0),
            "2");

  const testing::CliRun setup = testing::RunCli({"records", "setup", "--records", Connection()});
  ASSERT_EQ(setup.exitCode, 0) << setup.err;
  std::ofstream(log, std::ios::app) << MadeLine("S1", "WO-2") << "\n"
                                    << MadeLine("S4", "WO-1", "ok", "Li Wei") << "\n";
  EXPECT_FALSE(forward(2).tableWithoutMadeBy);
  const OdbcRows rows =
      Sql(Connection(),
          "SELECT serial, coalesce(operator_name, '-'), coalesce(work_order, '-'), "
          "coalesce(lot, '-') FROM tessaline_units ORDER BY received_seq");
  std::string table;
  for (const auto& row : rows) {
    for (const auto& cell : row) table += cell.value_or("NULL") + " ";
    table += "| ";
  }
  EXPECT_EQ(table,
            "S1 Ana WO-1 L1 | S2 Ana WO-1 L1 | S3 - - L1 | S1 Ana WO-2 L1 | S4 Li Wei WO-1 L1 | ");

  // The dashboard's view: per work order, units loaded and failed, programmers loaded.
  const OdbcRows perOrder = Sql(Connection(),
                                "SELECT work_order, loaded, failed, programmers FROM "
                                "tessaline_work_orders ORDER BY work_order");
  ASSERT_EQ(perOrder.size(), 2u);
  EXPECT_EQ(*perOrder[0][0] + " " + *perOrder[0][1] + " " + *perOrder[0][2] + " " + *perOrder[0][3],
            "WO-1 2 1 2");
  EXPECT_EQ(*perOrder[1][0] + " " + *perOrder[1][1] + " " + *perOrder[1][2] + " " + *perOrder[1][3],
            "WO-2 1 0 1");

  // S1's latest load belongs to WO-2; within WO-1 its latest is the first.
  const struct {
    std::vector<std::string> query;
    std::string serials;
  } cases[] = {
      {{"--work-order", "WO-1"}, "S1 S4 "},
      {{"--work-order", "WO-1", "--history"}, "S1 S2 S4 "},
      {{"--work-order", "WO-2"}, "S1 "},
      {{"--work-order", "wo-1"}, ""},  // the work order as given, letter for letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query[1]);
    for (const std::vector<std::string>& from :
         {std::vector<std::string>{"--records", Connection()},
          std::vector<std::string>{"--log", log.string()}}) {
      std::vector<std::string> args = {"records", "--json"};
      args.insert(args.end(), from.begin(), from.end());
      args.insert(args.end(), c.query.begin(), c.query.end());
      const testing::CliRun run = testing::RunCli(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      std::string serials;
      for (const auto& r : nlohmann::json::parse(run.out)) {
        serials += r["serial"].get<std::string>() + " ";
        EXPECT_EQ(r["workOrder"], c.query[1]);
      }
      EXPECT_EQ(serials, c.serials) << from[0];
    }
  }
}

// The recall of job A: of each programmer its latest load decides. From the log and from the
// server alike: S1 holds A; S2 was loaded with B since (not named); S3's later load of B failed
// (named: it may still hold A); S4 held B, then A; S5 never loaded A that worked; a load of A
// without a serial is named last, whether or not that box was loaded again.
TEST_F(RecordsAnswer, TheRecallNamesTheBoxesWhoseLatestLoadIsTheJob) {
  MakeTable();
  const std::string a(64, 'a'), b(64, 'b');
  int n = 0;
  const auto load = [&](const std::string& serial, const std::string& sha,
                        const std::string& outcome = "ok", const std::string& host = "st-1") {
    ++n;
    return nlohmann::json({{"time", "2026-12-16T08:0" + std::to_string(n) + ":00Z"},
                           {"programmer", "sim:" + std::to_string(n)},
                           {"serial", serial},
                           {"outcome", outcome},
                           {"job", sha == a ? "a.tjob" : "b.tjob"},
                           {"jobSha256", sha},
                           {"unitId", "r" + std::to_string(n)},
                           {"host", host}})
        .dump();
  };
  const std::filesystem::path log = WriteAndSend({
      load("S1", a),
      load("S2", a),
      load("S3", a, "ok", "st-2"),
      load("S2", b),
      load("S3", b, "timeout"),
      load("S4", b),
      load("S4", a),
      load("", a, "ok", "st-3"),
      load("S5", a, "timeout"),
      load("S5", b),
  });
  std::string upper = a;
  for (char& c : upper) c = 'A';
  for (const std::vector<std::string>& from : {std::vector<std::string>{"--records", Connection()},
                                               std::vector<std::string>{"--log", log.string()}}) {
    SCOPED_TRACE(from[0]);
    std::vector<std::string> args = {"records", "--job", upper, "--json"};
    args.insert(args.end(), from.begin(), from.end());
    const testing::CliRun json = testing::RunCli(args);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::string boxes;
    for (const auto& r : nlohmann::json::parse(json.out)) {
      boxes += r["serial"].get<std::string>() + "@" + r["host"].get<std::string>() + "@" +
               r["time"].get<std::string>().substr(14, 2) + " ";
    }
    EXPECT_EQ(boxes, "S1@st-1@01 S3@st-2@03 S4@st-1@07 @st-3@08 ");
    EXPECT_NE(json.err.find("4 programmers whose latest load is the job " + a +
                            "; 1 load names no serial"),
              std::string::npos)
        << json.err;

    // The table then.
    args = {"records", "--job", upper};
    args.insert(args.end(), from.begin(), from.end());
    const testing::CliRun table = testing::RunCli(args);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const std::vector<std::string> lines = testing::Lines(table.out);
    ASSERT_EQ(lines.size(), 5u) << table.out;
    EXPECT_EQ(lines[0].rfind("serial  host  time", 0), 0u) << lines[0];
    EXPECT_EQ(lines[4].rfind("-       st-3  2026-12-16T08:08:00Z  sim:8", 0), 0u) << lines[4];

    // Job B: S2 and S5; a job nobody holds is an empty answer that says so.
    std::vector<std::string> ofB = {"records", "--json", "--job", b};
    ofB.insert(ofB.end(), from.begin(), from.end());
    const testing::CliRun jobB = testing::RunCli(ofB);
    EXPECT_EQ(jobB.exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(jobB.out).size(), 2u) << jobB.out;
    ofB[3] = std::string(64, 'c');
    const testing::CliRun none = testing::RunCli(ofB);
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out, "[]\n");
    EXPECT_NE(none.err.find("no programmer's latest load is the job"), std::string::npos)
        << none.err;
  }
  // A table made before received_seq: the same boxes, by the order of arrival.
  Sql(Connection(), "DROP TABLE tessaline_units");
  MakeTable(true);
  std::vector<std::string> again;
  for (const std::string& line : testing::Lines(testing::ReadWholeFile(log))) again.push_back(line);
  WriteAndSend(again);
  const testing::CliRun older =
      testing::RunCli({"records", "--json", "--job", a, "--records", Connection()});
  ASSERT_EQ(older.exitCode, 0) << older.err;
  std::string serials;
  for (const auto& r : nlohmann::json::parse(older.out))
    serials += r["serial"].get<std::string>() + " ";
  EXPECT_EQ(serials, "S1 S3 S4  ");

  // The job named by its whole hash only.
  for (const std::string& wrong :
       {a.substr(0, 12), a + "a", std::string(63, 'a') + "g", std::string()}) {
    const testing::CliRun run = testing::RunCli({"records", "--job", wrong, "--log", log.string()});
    EXPECT_EQ(run.exitCode, 2) << wrong;
    EXPECT_NE(run.err.find("is no job's SHA-256"), std::string::npos) << run.err;
  }
  EXPECT_EQ(testing::RunCli({"records", "--job", a, "--history", "--log", log.string()}).exitCode,
            2);
}

// --serial and --since are answered by the server: a row that holds no readable record, of
// another serial or from before --since, never reaches the program. The answers agree with the
// log's, --since counting only the records from then on (the latest of those).
TEST_F(RecordsAnswer, TheServerAnswersSerialAndSince) {
  MakeTable();
  const std::filesystem::path log = WriteAndSend({
      Line("SIM1", "2026-12-16T08:00:00Z", "a.tjob"),
      Line("SIM1", "2026-12-16T07:00:00Z", "b.tjob"),  // written later, the clock set back
      Line("SIM2", "2026-12-16T09:00:00Z", "c.tjob"),
      Line("SIM3", "2026-12-16T09:00:00Z", "d.tjob", "timeout"),
      Line("SIM3", "2026-12-16T06:00:00Z", "e.tjob"),
  });
  Sql(Connection(),
      "INSERT INTO tessaline_units (unit_id, time, serial, outcome, record) VALUES "
      "('junk', '2000-01-01T00:00:00Z', 'JUNK', 'ok', '{\"serial\": \"JUNK\"}')");
  struct Case {
    std::vector<std::string> query;
    std::string jobs;
    bool junkSeen;
  };
  const Case cases[] = {
      {{}, "SIM1:b.tjob SIM2:c.tjob SIM3:e.tjob ", true},
      {{"--serial", "SIM1", "--serial", "SIM3"}, "SIM1:b.tjob SIM3:e.tjob ", false},
      {{"--since", "2026-12-16T07:30:00Z"}, "SIM1:a.tjob SIM2:c.tjob ", false},
      {{"--since", "2026-12-16T07:30:00Z", "--history"},
       "SIM1:a.tjob SIM2:c.tjob SIM3:d.tjob ",
       false},
      {{"--serial", "SIM3", "--history"}, "SIM3:d.tjob SIM3:e.tjob ", false},
      // Before any year the server takes: it leaves nothing out.
      {{"--since", "0000-01-01T00:00:00Z"}, "SIM1:b.tjob SIM2:c.tjob SIM3:e.tjob ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.empty() ? "every serial" : c.query[0] + " " + c.query[1]);
    std::vector<std::string> fromServer = {"records", "--json", "--records", Connection()};
    std::vector<std::string> fromLog = {"records", "--json", "--log", log.string()};
    fromServer.insert(fromServer.end(), c.query.begin(), c.query.end());
    fromLog.insert(fromLog.end(), c.query.begin(), c.query.end());
    const testing::CliRun server = testing::RunCli(fromServer);
    EXPECT_EQ(Jobs(server), c.jobs);
    EXPECT_EQ(Jobs(testing::RunCli(fromLog)), c.jobs);
    EXPECT_EQ(server.err.find("1 rows of the table hold no readable record") != std::string::npos,
              c.junkSeen)
        << server.err;
  }
}

}  // namespace
}  // namespace tessaline::records
