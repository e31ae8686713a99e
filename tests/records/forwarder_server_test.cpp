// The forwarder against a real PostgreSQL server of the tests' own, through unixODBC and the
// PostgreSQL ODBC driver: records arrive once, across a server that stops and starts, a
// restart with records waiting, and a wrong password; and `records` answers alike from the log
// and from the server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/local_time.h"
#include "records/connection_string.h"
#include "records/forwarder.h"
#include "records/odbc.h"
#include "records/plant_record.h"
#include "records/unit_table.h"
#include "station/host_name.h"
#include "station/unit_log.h"
#include "station/unit_record.h"
#include "tests/cli/run_cli.h"
#include "tests/records/pg_server.h"
#include "tests/records/sql.h"

namespace tessaline::records {
namespace {

using namespace std::chrono_literals;
using testing::Lines;
using testing::PgServer;
using testing::Sql;
using testing::TempDir;

constexpr auto kLimit = 60s;  // what a wait for the forwarder may take before the test fails

// One server for the whole suite; each test has a database of its own.
class ForwarderServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PgServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    static int made = 0;
    database_ = "units_" + std::to_string(++made);
    Sql(server_->Connection(), "CREATE DATABASE " + database_);
    log_ = dir_.path() / "units.jsonl";
    station::LogOpenResult opened = station::OpenUnitLog(log_);
    ASSERT_TRUE(opened.log) << "the unit log cannot be opened";
    journal_ = std::move(opened.log);
  }

  std::string Connection() const { return server_->Connection(database_); }

  ForwarderOptions Options(const std::string& connection) const {
    ForwarderOptions options;
    options.log = log_;
    options.connection = connection;
    options.host = "station-7";
    options.retryMin = 50ms;
    options.retryMax = 400ms;
    options.poll = 200ms;
    return options;
  }

  // Appends the record of unit `n` to the log as the station does; every third one carries a
  // unit id made when it was made, the others are today's records without one.
  void Append(int n, const std::string& outcome = "ok") {
    station::UnitRecord r;
    r.time = station::LocalTimeText(std::chrono::system_clock::now());
    r.programmer = "sim:" + std::to_string(n % 8);
    r.serial = "SIM" + std::to_string(1000 + n % 37);
    r.file = "examples/blinky.hex";
    r.length = 1792;
    r.crc16 = 0x15E8;
    r.model = "C8051F320";
    r.code = 0x58;
    r.outcome = outcome == "ok" ? Failure::None : Failure::Timeout;
    r.downloaded = outcome == "ok";
    r.blocks = 4;
    r.blocksDone = r.downloaded ? 4 : 2;
    r.seconds = 0.042;
    nlohmann::ordered_json json = station::RecordJson(r);
    if (n % 3 == 0) json["unitId"] = station::NewUnitId();
    ASSERT_TRUE(journal_->Append(json.dump()).ok());
  }

  // unit id -> record text, as the table holds them.
  std::map<std::string, std::string> Table() const {
    std::map<std::string, std::string> rows;
    for (auto& row : Sql(Connection(), "SELECT unit_id, record::text FROM tessaline_units")) {
      rows[*row[0]] = *row[1];
    }
    return rows;
  }

  // Every record of the log is in the table exactly once, and nothing else is.
  void ExpectTableHoldsTheLog() const { ExpectTableHolds(log_); }
  void ExpectTableHolds(const std::filesystem::path& path) const {
    const LogReadResult log = ReadLog(path, "station-7");
    ASSERT_FALSE(log.osError.failed());
    const std::map<std::string, std::string> table = Table();
    EXPECT_EQ(table.size(), log.records.size());
    for (const PlantRecord& r : log.records) {
      const auto it = table.find(r.unitId);
      ASSERT_NE(it, table.end()) << "not in the table: " << r.text;
      EXPECT_EQ(nlohmann::json::parse(it->second), r.record);
    }
  }

  static bool AllForwarded(const ForwarderStatus& s) {
    return s.state == ForwardState::Forwarded && s.waiting == 0;
  }
  // All forwarded, and `count` of them in this run: records appended while the forwarder runs
  // are only waited for once it has seen them.
  static std::function<bool(const ForwarderStatus&)> Forwarded(std::uint64_t count) {
    return [count](const ForwarderStatus& s) { return AllForwarded(s) && s.forwarded == count; };
  }

  static PgServer* server_;
  TempDir dir_;
  std::string database_;
  std::filesystem::path log_;
  std::unique_ptr<station::UnitLog> journal_;
};

PgServer* ForwarderServer::server_ = nullptr;

TEST_F(ForwarderServer, RecordsArriveOnceAndTheCursorRemembers) {
  for (int n = 0; n < 30; ++n) Append(n);
  ASSERT_TRUE(journal_->Append("{\"time\":\"2026-12-16T0").ok());  // a line cut by a power cut
  for (int n = 30; n < 40; ++n) Append(n, n % 2 ? "ok" : "timeout");
  {
    Forwarder forwarder(Options(Connection()));
    ASSERT_TRUE(forwarder.WaitFor(AllForwarded, kLimit));
    const ForwarderStatus s = forwarder.Status();
    EXPECT_EQ(s.forwarded, 40u);
    EXPECT_EQ(s.duplicates, 0u);
    EXPECT_EQ(s.skipped, 1u);
  }
  ExpectTableHoldsTheLog();
  // The columns are the record's fields.
  const OdbcRows row = Sql(Connection(),
                           "SELECT host, serial, length, crc16, model, code, outcome, downloaded, "
                           "seconds, failed_step, time IS NOT NULL FROM tessaline_units "
                           "WHERE programmer = 'sim:2' AND serial = 'SIM1002'");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(*row[0][0], "station-7");
  EXPECT_EQ(*row[0][2], "1792");
  EXPECT_EQ(*row[0][3], "5608");
  EXPECT_EQ(*row[0][4], "C8051F320");
  EXPECT_EQ(*row[0][5], "88");
  EXPECT_EQ(*row[0][6], "ok");
  EXPECT_EQ(*row[0][7], "1");
  EXPECT_EQ(*row[0][8], "0.042");
  EXPECT_FALSE(row[0][9]);
  EXPECT_EQ(*row[0][10], "1");

  // A restart forwards only what came since.
  Append(40);
  {
    Forwarder forwarder(Options(Connection()));
    ASSERT_TRUE(forwarder.WaitFor(AllForwarded, kLimit));
    EXPECT_EQ(forwarder.Status().forwarded, 1u);
  }
  ExpectTableHoldsTheLog();

  // Without its cursor, the whole log goes again, and every record is taken as already there.
  std::filesystem::remove(Forwarder::CursorPath(log_));
  {
    Forwarder forwarder(Options(Connection()));
    ASSERT_TRUE(forwarder.WaitFor(AllForwarded, kLimit));
    EXPECT_EQ(forwarder.Status().forwarded, 41u);
    EXPECT_EQ(forwarder.Status().duplicates, 41u);
  }
  ExpectTableHoldsTheLog();
}

// The server stops while units are being recorded and starts again: the station's appends are
// never held up, the records wait, and every one reaches the table once.
TEST_F(ForwarderServer, ServerStoppedAndStartedDuringARun) {
  Forwarder forwarder(Options(Connection()));
  for (int n = 0; n < 20; ++n) {
    Append(n);
    forwarder.Notify();
  }
  ASSERT_TRUE(forwarder.WaitFor(Forwarded(20), kLimit));

  server_->Stop();
  for (int n = 20; n < 60; ++n) {
    Append(n);  // the journal takes the record whatever the server does
    forwarder.Notify();
  }
  ASSERT_TRUE(forwarder.WaitFor(
      [](const ForwarderStatus& s) {
        return s.state == ForwardState::Unreachable && s.waiting == 40;
      },
      kLimit));
  const ForwarderStatus down = forwarder.Status();
  EXPECT_EQ(down.waiting, 40u);
  EXPECT_FALSE(down.reason.empty());
  EXPECT_EQ(down.sqlState.substr(0, 2), "08") << down.sqlState << " " << down.reason;

  server_->Start();
  for (int n = 60; n < 70; ++n) {
    Append(n);
    forwarder.Notify();
  }
  ASSERT_TRUE(forwarder.WaitFor(Forwarded(70), kLimit)) << forwarder.Status().reason;
  EXPECT_EQ(forwarder.Status().forwarded, 70u);
  ExpectTableHoldsTheLog();
}

// The station is restarted while the server is away: what waits is forwarded by the next run.
TEST_F(ForwarderServer, RecordsWaitingAcrossARestart) {
  for (int n = 0; n < 5; ++n) Append(n);
  {
    Forwarder forwarder(Options(Connection()));
    ASSERT_TRUE(forwarder.WaitFor(AllForwarded, kLimit));
  }
  server_->Stop();
  for (int n = 5; n < 25; ++n) Append(n);
  {
    Forwarder forwarder(Options(Connection()));
    ASSERT_TRUE(forwarder.WaitFor(
        [](const ForwarderStatus& s) {
          return s.state == ForwardState::Unreachable && s.waiting == 20;
        },
        kLimit));
  }  // ended while it waits for the server: its thread stopped and joined
  server_->Start();
  Forwarder forwarder(Options(Connection()));
  ASSERT_TRUE(forwarder.WaitFor(AllForwarded, kLimit));
  EXPECT_EQ(forwarder.Status().forwarded, 20u);
  EXPECT_EQ(forwarder.Status().duplicates, 0u);
  ExpectTableHoldsTheLog();
}

TEST_F(ForwarderServer, WrongPasswordWaitsAndLosesNothing) {
  for (int n = 0; n < 8; ++n) Append(n);
  const std::string wrong = "Wr0ng-Pass";
  {
    Forwarder forwarder(Options(server_->Connection(database_, wrong)));
    ASSERT_TRUE(forwarder.WaitFor(
        [](const ForwarderStatus& s) { return s.state == ForwardState::Unreachable; }, kLimit));
    const ForwarderStatus s = forwarder.Status();
    EXPECT_NE(s.reason.find("password authentication failed"), std::string::npos) << s.reason;
    EXPECT_EQ(s.reason.find(wrong), std::string::npos) << s.reason;
    EXPECT_EQ(s.waiting, 8u);
    Append(8);  // the station goes on recording
    forwarder.Notify();
    ASSERT_TRUE(forwarder.WaitFor([](const ForwarderStatus& s) { return s.waiting == 9; }, kLimit));
  }
  // Not a row, not even the table: the server was never logged in to.
  EXPECT_EQ(*Sql(Connection(), "SELECT COUNT(*) FROM pg_tables WHERE tablename = 'tessaline_units'")
                 .at(0)
                 .at(0),
            "0");
  Forwarder forwarder(Options(Connection()));
  ASSERT_TRUE(forwarder.WaitFor(AllForwarded, kLimit));
  EXPECT_EQ(forwarder.Status().forwarded, 9u);
  ExpectTableHoldsTheLog();
}

// `records` tells the same from the station's log and from the plant's table.
TEST_F(ForwarderServer, RecordsFromTheLogAndFromTheServerAgree) {
  for (int n = 0; n < 60; ++n) Append(n, n % 5 == 4 ? "timeout" : "ok");
  {
    ForwarderOptions options = Options(Connection());
    options.host.clear();  // this PC's, as `records --log` takes it
    Forwarder forwarder(options);
    ASSERT_TRUE(forwarder.WaitFor(AllForwarded, kLimit));
  }
  const std::vector<std::vector<std::string>> queries = {
      {},
      {"--history"},
      {"--serial", "SIM1004", "--serial", "SIM1010"},
      {"--serial", "SIM1004", "--history"},
      {"--since", "2000-01-01"},
  };
  for (const auto& query : queries) {
    std::vector<std::string> fromLog = {"records", "--json", "--log", log_.string()};
    std::vector<std::string> fromServer = {"records", "--json", "--records", Connection()};
    fromLog.insert(fromLog.end(), query.begin(), query.end());
    fromServer.insert(fromServer.end(), query.begin(), query.end());
    const testing::CliRun a = testing::RunCli(fromLog);
    const testing::CliRun b = testing::RunCli(fromServer);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const nlohmann::json la = nlohmann::json::parse(a.out);
    EXPECT_FALSE(la.empty());
    EXPECT_EQ(la, nlohmann::json::parse(b.out)) << (query.empty() ? "" : query[0]);
  }
  // The table without the password in the error of a refused connection.
  const testing::CliRun refused =
      testing::RunCli({"records", "--records", server_->Connection(database_, "Wr0ng-Pass")});
  EXPECT_EQ(refused.exitCode, 11);
  EXPECT_NE(refused.err.find("Pwd=***"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("Wr0ng-Pass"), std::string::npos) << refused.err;
}

// The command line end to end: a job made, then loaded by a station and by a download, both with
// --records; every unit reaches the table once, named by its own unit id, host and job.
TEST_F(ForwarderServer, StationAndDownloadWithAJobAndRecords) {
  const std::string job = (dir_.path() / "line-a.tjob").string();
  ASSERT_EQ(testing::RunCli({"job", "create", testing::WriteBankSet(dir_, "fw", 0x700).string(),
                             "--chip", "C8051F320", "-o", job})
                .exitCode,
            0);
  const std::string sha256 =
      nlohmann::json::parse(testing::RunCli({"job", "show", job, "--json"}).out)["contentSha256"];
  const std::string log = (dir_.path() / "line.jsonl").string();

  const testing::CliRun station =
      testing::RunCli({"station", "--job", job, "--simulate-arrivals", "4", "--units", "4", "--log",
                       log, "--records", Connection(), "--json"});
  ASSERT_EQ(station.exitCode, 0) << station.err;
  const std::vector<std::string> out = Lines(station.out);
  ASSERT_EQ(out.size(), 5u) << station.out;
  // With --records the last line is the run's end, with the records' status after the last wait.
  const auto end = nlohmann::json::parse(out.back());
  EXPECT_EQ(end["loaded"], 4);
  EXPECT_EQ(end["records"]["state"], "forwarded") << end.dump();
  EXPECT_EQ(end["records"]["forwarded"], 4);
  EXPECT_EQ(end["records"]["waiting"], 0);
  EXPECT_NE(station.err.find("records: to Driver="), std::string::npos) << station.err;
  EXPECT_NE(station.err.find("Pwd=***"), std::string::npos) << station.err;
  EXPECT_NE(station.err.find("records: forwarded 4 / waiting 0"), std::string::npos) << station.err;

  const testing::CliRun download = testing::RunCli(
      {"download", "--job", job, "--simulate", "--log", log, "--records", Connection(), "--json"});
  ASSERT_EQ(download.exitCode, 0) << download.err;
  const auto result = nlohmann::json::parse(download.out);
  EXPECT_EQ(result["job"], "line-a.tjob");
  EXPECT_EQ(result["records"]["waiting"], 0) << result.dump();
  EXPECT_EQ(result["records"]["forwarded"], 1);
  const testing::CliRun gang = testing::RunCli(
      {"download", "--job", job, "--all", "--simulate=2", "--log", log, "--records", Connection()});
  ASSERT_EQ(gang.exitCode, 0) << gang.err;
  EXPECT_NE(gang.err.find("records: forwarded 2 / waiting 0"), std::string::npos) << gang.err;
  for (const std::string& text :
       {station.out, station.err, download.out, download.err, gang.out, gang.err}) {
    EXPECT_EQ(text.find(PgServer::kPassword), std::string::npos) << text;
  }

  // Each unit once, its row keyed by the record's own id, with the station's host and the job.
  std::map<std::string, nlohmann::json> logged;
  for (const std::string& line : Lines(testing::ReadWholeFile(log))) {
    const auto record = nlohmann::json::parse(line);
    logged[record["unitId"]] = record;
  }
  ASSERT_EQ(logged.size(), 7u);
  const OdbcRows rows =
      Sql(Connection(), "SELECT unit_id, host, job, job_sha256, file, serial FROM tessaline_units");
  ASSERT_EQ(rows.size(), 7u);
  for (const auto& row : rows) {
    const auto it = logged.find(*row[0]);
    ASSERT_NE(it, logged.end()) << *row[0];
    EXPECT_EQ(*row[1], station::HostName());
    EXPECT_EQ(it->second["host"], station::HostName());
    EXPECT_EQ(*row[2], "line-a.tjob");
    EXPECT_EQ(*row[3], sha256);
    EXPECT_EQ(*row[4], "fw.hex");
    EXPECT_EQ(*row[5], it->second["serial"]);
  }
  // "Which image does SIM1003 hold?", from the table.
  const testing::CliRun holds =
      testing::RunCli({"records", "--records", Connection(), "--serial", "SIM1003", "--json"});
  ASSERT_EQ(holds.exitCode, 0) << holds.err;
  const auto answer = nlohmann::json::parse(holds.out);
  ASSERT_EQ(answer.size(), 1u) << holds.out;
  EXPECT_EQ(answer[0]["job"], "line-a.tjob");
  EXPECT_EQ(answer[0]["jobSha256"], sha256);
}

// A wrong password: the station loads and logs every unit as without the server, says the server
// is unreachable and why (never the password), and the records wait for the next start.
TEST_F(ForwarderServer, StationWithAWrongPasswordLoadsAndLogs) {
  const std::string hex = testing::WriteBankSet(dir_, "fw", 0x400).string();
  const std::string log = (dir_.path() / "line.jsonl").string();
  const std::string wrong = "Wr0ng-Pass";
  const testing::CliRun text =
      testing::RunCli({"station", hex, "--chip", "C8051F320", "--simulate-arrivals", "3", "--units",
                       "3", "--log", log, "--records", server_->Connection(database_, wrong)});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(Lines(text.out).size(), 3u) << text.out;
  EXPECT_EQ(Lines(testing::ReadWholeFile(log)).size(), 3u);
  EXPECT_NE(text.err.find("/ server unreachable ("), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("password authentication failed"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("3 records wait in the log"), std::string::npos) << text.err;
  const testing::CliRun json = testing::RunCli(
      {"station", hex, "--chip", "C8051F320", "--simulate-arrivals", "1", "--units", "1", "--log",
       log, "--records", server_->Connection(database_, wrong), "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto end = nlohmann::json::parse(Lines(json.out).back());
  EXPECT_EQ(end["records"]["state"], "unreachable") << end.dump();
  EXPECT_EQ(end["records"]["waiting"], 4);
  for (const std::string& out : {text.out, text.err, json.out, json.err}) {
    EXPECT_EQ(out.find(wrong), std::string::npos) << out;
  }

  // The next run with the right password takes what waited, and its own unit.
  const testing::CliRun next =
      testing::RunCli({"download", hex, "--chip", "C8051F320", "--simulate", "--log", log,
                       "--records", Connection(), "--json"});
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(nlohmann::json::parse(next.out)["records"]["forwarded"], 5) << next.out;
  ExpectTableHolds(log);
}

// A line nested beyond reason (which the server would refuse with SQLSTATE 54001, and which would
// exhaust the stack of what walks it) or giving a member twice is no unit record: passed over,
// counted, never sent; the records around it arrive.
TEST_F(ForwarderServer, HostileLinesArePassedOverNotSent) {
  Append(0);
  ASSERT_TRUE(
      journal_->Append("{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}").ok());
  ASSERT_TRUE(
      journal_->Append(R"({"serial":"SIM1","serial":"SIM2","time":"2026-12-16T08:00:00Z"})").ok());
  Append(1);
  {
    Forwarder forwarder(Options(Connection()));
    ASSERT_TRUE(forwarder.WaitFor(AllForwarded, kLimit));
    EXPECT_EQ(forwarder.Status().forwarded, 2u);
    EXPECT_EQ(forwarder.Status().skipped, 2u);
  }
  EXPECT_EQ(Table().size(), 2u);
  ExpectTableHoldsTheLog();
}

// TESSALINE_RECORDS_PASSWORD set for the commands run while this lives.
class PasswordVariable {
 public:
  explicit PasswordVariable(const char* value) { ::setenv(kPasswordVariable, value, 1); }
  ~PasswordVariable() { ::unsetenv(kPasswordVariable); }
  PasswordVariable(const PasswordVariable&) = delete;
  PasswordVariable& operator=(const PasswordVariable&) = delete;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The password kept off the command line, where every user of the PC reads it: from the
// environment or from a file only its owner may read, it reaches the server, and it is never
// shown: not on stdout or stderr, in JSON or text, nor in the log.
TEST_F(ForwarderServer, APasswordGivenApartReachesTheServerAndIsNeverShown) {
  const std::string hex = testing::WriteBankSet(dir_, "fw", 0x400).string();
  const std::string log = (dir_.path() / "line.jsonl").string();
  const std::string bare = server_->Connection(database_, "");  // Pwd= names none
  const std::string file =
      dir_.Write("records.pw", std::string(PgServer::kPassword) + "\nsecond line\n").string();
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  const std::string readable = "can be read by every user";
  std::vector<testing::CliRun> runs;
  {
    const PasswordVariable password(PgServer::kPassword);
    runs.push_back(
        testing::RunCli({"station", hex, "--chip", "C8051F320", "--simulate-arrivals", "2",
                         "--units", "2", "--log", log, "--records", bare, "--json"}));
    ASSERT_EQ(runs.back().exitCode, 0) << runs.back().err;
    const auto end = nlohmann::json::parse(Lines(runs.back().out).back());
    EXPECT_EQ(end["records"]["forwarded"], 2) << end.dump();
    runs.push_back(testing::RunCli({"records", "--records", bare, "--json"}));
    ASSERT_EQ(runs.back().exitCode, 0) << runs.back().err;
    EXPECT_EQ(nlohmann::json::parse(runs.back().out).size(), 2u);
  }
  runs.push_back(
      testing::RunCli({"download", hex, "--chip", "C8051F320", "--simulate", "--log", log,
                       "--records", bare, "--records-password-file", file, "--json"}));
  ASSERT_EQ(runs.back().exitCode, 0) << runs.back().err;
  EXPECT_EQ(nlohmann::json::parse(runs.back().out)["records"]["forwarded"], 1);
  {
    // The file named on the command line before the environment.
    const PasswordVariable wrong("Wr0ng-Pass");
    runs.push_back(
        testing::RunCli({"records", "--records-password-file", file, "--records", bare}));
    ASSERT_EQ(runs.back().exitCode, 0) << runs.back().err;
    EXPECT_EQ(runs.back().out.rfind("serial", 0), 0u) << runs.back().out;
  }
  ExpectTableHolds(log);
  for (const testing::CliRun& run : runs) {
    EXPECT_EQ(run.out.find(PgServer::kPassword), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(PgServer::kPassword), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(readable), std::string::npos) << run.err;
  }
  EXPECT_EQ(testing::ReadWholeFile(log).find(PgServer::kPassword), std::string::npos);
  EXPECT_EQ(testing::ReadWholeFile(log + ".forwarded").find(PgServer::kPassword),
            std::string::npos);

  // A file that others may read is refused before anything is done; so is one that is no file.
  for (const mode_t mode : {0644, 0640, 0604, 0620}) {
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    const testing::CliRun refused = testing::RunCli(
        {"station", hex, "--chip", "C8051F320", "--simulate-arrivals", "1", "--units", "1", "--log",
         log, "--records", bare, "--records-password-file", file});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find(file + " may be read or changed by other users"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_EQ(Lines(testing::ReadWholeFile(log)).size(), 3u);
  const testing::CliRun folder =
      testing::RunCli({"records", "--records", bare, "--records-password-file", dir_.path()});
  EXPECT_EQ(folder.exitCode, 2) << folder.err;
  EXPECT_NE(folder.err.find("is not a regular file"), std::string::npos) << folder.err;
  EXPECT_EQ(testing::RunCli({"records", "--records-password-file", file}).exitCode, 2);

  // A password on the command line still works, said once to be readable by everyone.
  const testing::CliRun given = testing::RunCli({"records", "--records", Connection()});
  EXPECT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(Count(given.err, readable), 1u) << given.err;
  // psqlODBC's pqopt carries a libpq password of its own: masked wherever it is shown.
  const std::string pqopt = "Wr0ng-Pqopt";
  const testing::CliRun inPqopt =
      testing::RunCli({"records", "--records", bare + "pqopt={password=" + pqopt + "}"});
  EXPECT_EQ(Count(inPqopt.err, readable), 1u) << inPqopt.err;
  EXPECT_EQ(inPqopt.err.find(pqopt), std::string::npos) << inPqopt.err;
  EXPECT_EQ(inPqopt.out.find(pqopt), std::string::npos) << inPqopt.out;
  EXPECT_EQ(inPqopt.exitCode, 11) << inPqopt.err;  // the password it names is the wrong one
  EXPECT_NE(inPqopt.err.find("pqopt={password=***}"), std::string::npos) << inPqopt.err;
}

}  // namespace
}  // namespace tessaline::records
