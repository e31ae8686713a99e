// The forwarder against a real PostgreSQL server of the tests' own, through unixODBC and the
// PostgreSQL ODBC driver: records arrive once, across a server that stops and starts, a
// restart with records waiting, and a wrong password; and `records` answers alike from the log
// and from the server. And as a plant's administrator and a hostile world would have it: the
// stations' least-privilege role after `records setup`, tables of another shape or without a
// unique key, a read-only database, records the server refuses between good ones, a locked
// table and a statement timeout, cursors that do not fit their log, two stations at once.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/crypto.h"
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

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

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

  // Appends a line as it is (a record the station wrote, or one made to be refused).
  void AppendLine(const std::string& line) { ASSERT_TRUE(journal_->Append(line).ok()); }

  std::uint64_t Rows() const {
    return std::stoull(*Sql(Connection(), "SELECT COUNT(*) FROM tessaline_units").at(0).at(0));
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

// A plant's administrator runs `records setup` once; a station whose login has only the
// stations' role (INSERT and SELECT on the table) forwards; a reader's login reads the views and
// can change nothing. Without the table, such a station says that it is missing and why.
TEST_F(ForwarderServer, LeastPrivilegeStationAfterSetup) {
  Sql(Connection(),
      "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
      "'station_1') THEN CREATE ROLE station_1 LOGIN PASSWORD 'st-pw'; "
      "CREATE ROLE dashboard LOGIN PASSWORD 'rd-pw'; END IF; END $$");
  const std::string station = server_->ConnectionAs("station_1", "st-pw", database_);
  const std::string reader = server_->ConnectionAs("dashboard", "rd-pw", database_);
  for (int n = 0; n < 6; ++n) Append(n);
  {
    // Before the setup: PostgreSQL 15 gives such a login no right to make tables.
    Sql(Connection(), "GRANT CONNECT ON DATABASE " + database_ + " TO station_1");
    Forwarder forwarder(Options(station));
    ASSERT_TRUE(forwarder.WaitFor(
        [](const ForwarderStatus& s) { return s.state == ForwardState::TableUnfit; }, kLimit));
    const ForwarderStatus s = forwarder.Status();
    EXPECT_EQ(s.table, TableProblem::Missing);
    EXPECT_EQ(s.sqlState, "42501") << s.reason;
    EXPECT_EQ(s.waiting, 6u);
  }

  // A table an older station made (no received_seq): the setup completes it.
  Dialect older = DialectFor("PostgreSQL");
  older.sequence.clear();
  Sql(Connection(), CreateTableSql(older));
  const testing::CliRun setup = testing::RunCli({"records", "setup", "--records", Connection()});
  ASSERT_EQ(setup.exitCode, 0) << setup.err;
  EXPECT_EQ(setup.out.find(PgServer::kPassword), std::string::npos);
  // Again: it changes nothing, and says the same.
  ASSERT_EQ(testing::RunCli({"records", "setup", "--records", Connection()}).exitCode, 0);
  Sql(Connection(), "SELECT received_seq FROM tessaline_units WHERE 1 = 0");
  Sql(Connection(), "GRANT tessaline_station TO station_1");
  Sql(Connection(), "GRANT tessaline_reader TO dashboard");

  {
    Forwarder forwarder(Options(station));
    ASSERT_TRUE(forwarder.WaitFor(Forwarded(6), kLimit)) << forwarder.Status().reason;
  }
  ExpectTableHoldsTheLog();
  // And again without the cursor: every record a duplicate, counted as done.
  std::filesystem::remove(Forwarder::CursorPath(log_));
  {
    Forwarder forwarder(Options(station));
    ASSERT_TRUE(forwarder.WaitFor(Forwarded(6), kLimit)) << forwarder.Status().reason;
    EXPECT_EQ(forwarder.Status().duplicates, 6u);
  }
  EXPECT_EQ(Rows(), 6u);

  // The station's login may add and read rows, nothing else; the reader's may only read.
  const auto refused = [](const std::string& connection, const std::string& sql) {
    OdbcError error;
    const auto c = OdbcConnection::Open(connection, {}, error);
    EXPECT_TRUE(c) << error.message;
    return c ? c->Run(sql, {}).sqlState : std::string();
  };
  EXPECT_EQ(refused(station, "DELETE FROM tessaline_units"), "42501");
  EXPECT_EQ(refused(station, "UPDATE tessaline_units SET host = 'x'"), "42501");
  EXPECT_EQ(refused(station, "CREATE TABLE t (a INTEGER)"), "42501");
  EXPECT_EQ(refused(reader, "DELETE FROM tessaline_units"), "42501");
  EXPECT_EQ(refused(reader, "INSERT INTO tessaline_units (unit_id) VALUES ('x')"), "42501");
  const OdbcRows latest =
      Sql(reader, "SELECT serial, unit_id FROM tessaline_latest ORDER BY serial");
  EXPECT_EQ(latest.size(), 6u);
  const OdbcRows perDay = Sql(reader, "SELECT sum(units) FROM tessaline_units_per_day");
  ASSERT_EQ(perDay.size(), 1u);
  EXPECT_EQ(*perDay[0][0], "6");

  // The SQL for review, without a server.
  const testing::CliRun printed = testing::RunCli({"records", "setup", "--print-sql"});
  ASSERT_EQ(printed.exitCode, 0);
  EXPECT_NE(printed.out.find("GRANT SELECT, INSERT ON tessaline_units TO tessaline_station;"),
            std::string::npos)
      << printed.out;
}

// A table that is there with another shape (a column missing, or of numbers where the records
// bring text), or without a unique key on unit_id (a record sent twice would be two rows), takes
// nothing: said at the start, the records wait; once the administrator mends it, they go.
// `records setup` refuses such a table and changes nothing.
TEST_F(ForwarderServer, ATableThatCannotTakeRecordsIsSaidAndLeftAlone) {
  Dialect noKey = DialectFor("PostgreSQL");
  noKey.key = "VARCHAR(64) NOT NULL";
  std::string numericSerial = CreateTableSql(DialectFor("PostgreSQL"));
  numericSerial.replace(numericSerial.find("serial TEXT"), 11, "serial INTEGER");
  const struct {
    std::string create;
    TableProblem problem;
    std::string mend;
  } cases[] = {
      {CreateTableSql(noKey), TableProblem::NoUniqueKey,
       "ALTER TABLE tessaline_units ADD UNIQUE (unit_id)"},
      {"CREATE TABLE tessaline_units (unit_id VARCHAR(64) PRIMARY KEY, serial TEXT)",
       TableProblem::OtherShape, "DROP TABLE tessaline_units"},
      {numericSerial, TableProblem::OtherShape,
       "ALTER TABLE tessaline_units ALTER COLUMN serial TYPE TEXT"},
  };
  for (const auto& c : cases) {
    Sql(Connection(), "DROP TABLE IF EXISTS tessaline_units CASCADE");
    Sql(Connection(), c.create);
    std::filesystem::remove(Forwarder::CursorPath(log_));
    Append(0);
    Append(1);
    Forwarder forwarder(Options(Connection()));
    ASSERT_TRUE(forwarder.WaitFor(
        [](const ForwarderStatus& s) { return s.state == ForwardState::TableUnfit; }, kLimit));
    const ForwarderStatus s = forwarder.Status();
    EXPECT_EQ(s.table, c.problem);
    EXPECT_GE(s.waiting, 2u);
    EXPECT_EQ(Rows(), 0u);

    const testing::CliRun setup = testing::RunCli({"records", "setup", "--records", Connection()});
    EXPECT_EQ(setup.exitCode, 11) << setup.err;
    EXPECT_NE(setup.err.find("nothing was changed"), std::string::npos) << setup.err;
    EXPECT_EQ(
        *Sql(Connection(), "SELECT COUNT(*) FROM pg_views WHERE viewname = 'tessaline_latest'")
             .at(0)
             .at(0),
        "0")
        << "the setup made the views of a table it refused";

    Sql(Connection(), c.mend);
    ASSERT_TRUE(forwarder.WaitFor(AllForwarded, kLimit)) << forwarder.Status().reason;
    ExpectTableHoldsTheLog();
  }
}

// Records the server refuses for what they hold, between good ones: each is set aside (the
// log's line, the SQLSTATE, the server's words and the record, written through beside the log),
// counted and shown, and the next record goes on. A read-only database refuses every record
// for another reason: nothing is set aside then, the records wait.
TEST_F(ForwarderServer, RecordsTheServerRefusesAreSetAsideAndTheNextGoesOn) {
  const std::string good = R"({"time":"2026-12-16T08:00:00Z","serial":"S1","outcome":"ok",)";
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"time":"2026-12-16T08:00:00Z","serial":"S2","outcome":"ok","message":"a\u0000b"})",
       "22P05"},
      {R"({"time":"0000-01-01T00:00:00Z","serial":"S3","outcome":"ok"})", "22008"},
      {R"({"time":"2026-12-16T08:00:00Z","serial":"S4","outcome":"ok","unitId":")" +
           std::string(100, 'a') + "\"}",
       "22001"},
  };
  int n = 0;
  std::vector<std::uint64_t> lines;
  for (const auto& [line, state] : refused) {
    AppendLine(good + R"("unitId":"good-)" + std::to_string(n++) + "\"}");
    AppendLine(line);
    lines.push_back(static_cast<std::uint64_t>(n * 2));
  }
  AppendLine(good + R"("unitId":"good-last"})");
  const auto allTaken = [](const ForwarderStatus& s) { return AllForwarded(s) && s.setAside == 3; };
  {
    Forwarder forwarder(Options(Connection()));
    ASSERT_TRUE(forwarder.WaitFor(allTaken, kLimit)) << forwarder.Status().reason;
    EXPECT_EQ(forwarder.Status().forwarded, 4u);
  }
  EXPECT_EQ(Rows(), 4u);
  const std::filesystem::path file = Forwarder::SetAsidePath(log_);
  const std::vector<std::string> setAside = Lines(testing::ReadWholeFile(file));
  ASSERT_EQ(setAside.size(), 3u);
  const std::vector<std::string> logLines = Lines(testing::ReadWholeFile(log_));
  for (std::size_t i = 0; i < setAside.size(); ++i) {
    const auto entry = nlohmann::json::parse(setAside[i]);
    EXPECT_EQ(entry["line"], lines[i]);
    EXPECT_EQ(entry["sqlState"], refused[i].second) << entry["reason"];
    EXPECT_FALSE(entry["reason"].get<std::string>().empty());
    EXPECT_EQ(entry["record"], logLines[lines[i] - 1]);
  }

  // The whole log again (no cursor): the good ones are duplicates, the refused ones are not set
  // aside twice; the command line shows the count and the file.
  std::filesystem::remove(Forwarder::CursorPath(log_));
  journal_.reset();  // the command's own station takes the log
  const testing::CliRun again =
      testing::RunCli({"station", testing::WriteBankSet(dir_, "fw", 0x400).string(), "--chip",
                       "C8051F320", "--simulate-arrivals", "1", "--units", "1", "--log",
                       log_.string(), "--records", Connection()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Said when the forwarder finds them, and at the end.
  const std::string shown = " / set aside 3 (see " + file.string() + ")";
  const std::size_t first = again.err.find(shown);
  EXPECT_NE(first, std::string::npos) << again.err;
  EXPECT_NE(again.err.find(shown, first + 1), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("records: forwarded 5 / waiting 0" + shown), std::string::npos)
      << again.err;
  EXPECT_EQ(Lines(testing::ReadWholeFile(file)).size(), 3u);
  EXPECT_EQ(Rows(), 5u);
  journal_ = station::OpenUnitLog(log_).log;
  ASSERT_TRUE(journal_);

  // A read-only database: a refusal of every record, not of one; nothing set aside.
  Sql(Connection(), "ALTER DATABASE " + database_ + " SET default_transaction_read_only = on");
  Append(100);
  Append(101);
  {
    Forwarder forwarder(Options(Connection()));
    ASSERT_TRUE(forwarder.WaitFor(
        [](const ForwarderStatus& s) { return s.state == ForwardState::Refused; }, kLimit));
    const ForwarderStatus s = forwarder.Status();
    EXPECT_EQ(s.sqlState, "25006") << s.reason;
    EXPECT_EQ(s.waiting, 2u);
    EXPECT_EQ(s.setAside, 3u);
  }
  EXPECT_EQ(Lines(testing::ReadWholeFile(file)).size(), 3u);
}

// The end of a run while the forwarder waits inside a statement (another session holds the
// table locked): every record that waits is counted. A statement past its limit is said as what
// it is, and the records go once the lock is gone.
TEST_F(ForwarderServer, ALockedTableAtTheEndOfARunAndAStatementTimeout) {
  ForwarderOptions options = Options(Connection());
  options.limits.query = std::chrono::seconds(2);
  Forwarder forwarder(options);
  Append(0);
  forwarder.Notify();
  ASSERT_TRUE(forwarder.WaitFor(Forwarded(1), kLimit)) << forwarder.Status().reason;

  OdbcError error;
  const auto locker = OdbcConnection::Open(Connection(), {}, error);
  ASSERT_TRUE(locker) << error.message;
  ASSERT_FALSE(locker->Begin().failed);
  ASSERT_FALSE(locker->Run("LOCK TABLE tessaline_units IN ACCESS EXCLUSIVE MODE", {}).failed);
  for (int n = 1; n <= 5; ++n) {
    Append(n);
    forwarder.Notify();
    std::this_thread::sleep_for(50ms);
  }
  ForwarderStatus end;
  EXPECT_FALSE(forwarder.Settle(500ms, {}, end));
  EXPECT_EQ(end.waiting, 5u);
  EXPECT_NE(end.state, ForwardState::Forwarded);

  ASSERT_TRUE(forwarder.WaitFor(
      [](const ForwarderStatus& s) { return s.state == ForwardState::TooSlow; }, kLimit));
  EXPECT_EQ(forwarder.Status().sqlState, "57014") << forwarder.Status().reason;
  EXPECT_EQ(forwarder.Status().waiting, 5u);
  EXPECT_EQ(forwarder.Status().setAside, 0u);
  ASSERT_FALSE(locker->End(false).failed);
  ASSERT_TRUE(forwarder.WaitFor(Forwarded(6), kLimit)) << forwarder.Status().reason;
  ExpectTableHoldsTheLog();
}

// The cursor knows its log by its bytes: a path that is no UTF-8, a log moved to another folder
// with its cursor (records without a unit id of their own keep the ids they were forwarded
// with, also under an older cursor), a cursor edited into the middle of a line (said, and the
// log sent again rather than a record skipped).
TEST_F(ForwarderServer, TheCursorFitsItsLogOrSaysSo) {
  const auto run = [&](const std::filesystem::path& log) {
    ForwarderOptions options = Options(Connection());
    options.log = log;
    Forwarder forwarder(options);
    EXPECT_TRUE(forwarder.WaitFor(AllForwarded, kLimit)) << forwarder.Status().reason;
    return forwarder.Status();
  };
  // Today's records without a unit id (n % 3 != 0): ids derived from the log.
  for (int n = 1; n <= 5; ++n) Append(n);
  journal_.reset();
  const std::filesystem::path odd = dir_.path() / "line-\xff\xfe";
  std::filesystem::create_directory(odd);
  std::filesystem::rename(log_, odd / "units.jsonl");
  const std::filesystem::path log = odd / "units.jsonl";
  EXPECT_EQ(run(log).forwarded, 5u);
  ForwarderStatus s = run(log);
  EXPECT_EQ(s.forwarded, 0u) << "sent again";
  EXPECT_FALSE(s.cursorReset);
  EXPECT_EQ(Rows(), 5u);

  // Moved with its cursor to another folder.
  const std::filesystem::path moved = dir_.path() / "moved";
  std::filesystem::rename(odd, moved);
  s = run(moved / "units.jsonl");
  EXPECT_EQ(s.forwarded, 0u);
  EXPECT_FALSE(s.cursorReset);
  EXPECT_EQ(Rows(), 5u);

  // An older cursor names the log by its path as text: moved, it does not fit, and the log is
  // sent again under the ids it was forwarded with.
  const std::string text = testing::ReadWholeFile(moved / "units.jsonl");
  const std::filesystem::path older = dir_.path() / "older";
  std::filesystem::create_directory(older);
  WriteFile(older / "units.jsonl", text);
  {
    // As the older version forwarded it where it was.
    ForwarderOptions options = Options(Connection());
    options.log = older / "units.jsonl";
    nlohmann::json v1;
    v1["log"] = LogIdentity(options.log);
    v1["target"] = crypto::Sha256Hex(MaskedConnection(Connection()));
    v1["offset"] = text.size();
    WriteFile(Forwarder::CursorPath(options.log), v1.dump());
    EXPECT_EQ(run(options.log).forwarded, 0u) << "an older cursor that fits";
    Sql(Connection(), "DELETE FROM tessaline_units");
    v1["offset"] = 0;
    WriteFile(Forwarder::CursorPath(options.log), v1.dump());
    EXPECT_EQ(run(options.log).forwarded, 5u);
    v1["offset"] = text.size();
    WriteFile(Forwarder::CursorPath(options.log), v1.dump());
  }
  const std::filesystem::path elsewhere = dir_.path() / "elsewhere";
  std::filesystem::rename(older, elsewhere);
  s = run(elsewhere / "units.jsonl");
  EXPECT_TRUE(s.cursorReset);
  EXPECT_EQ(s.forwarded, 5u);
  EXPECT_EQ(s.duplicates, 5u) << "sent under other ids";
  EXPECT_EQ(Rows(), 5u);

  // A cursor edited into the middle of the second line.
  nlohmann::json cursor = nlohmann::json::parse(
      testing::ReadWholeFile(Forwarder::CursorPath(elsewhere / "units.jsonl")));
  cursor["offset"] = text.find('\n') + 10;
  WriteFile(Forwarder::CursorPath(elsewhere / "units.jsonl"), cursor.dump());
  s = run(elsewhere / "units.jsonl");
  EXPECT_TRUE(s.cursorReset);
  EXPECT_EQ(s.skipped, 0u);
  EXPECT_EQ(s.forwarded, 5u);
  EXPECT_EQ(s.duplicates, 5u);
  EXPECT_EQ(Rows(), 5u);
}

// The server's process of the forwarder's connection killed inside a statement (the server
// then restarts all of its processes): a lost connection, said as the server unreachable, never
// a record set aside; the records go once the server is back.
TEST_F(ForwarderServer, TheServerKilledInsideAStatement) {
  std::atomic<bool> lost{false};
  ForwarderOptions options = Options(Connection());
  options.changed = [&](const ForwarderStatus& s) {
    if (s.state == ForwardState::Unreachable && s.sqlState.starts_with("08")) lost = true;
  };
  Forwarder forwarder(options);
  Append(0);
  forwarder.Notify();
  ASSERT_TRUE(forwarder.WaitFor(Forwarded(1), kLimit));
  OdbcError error;
  const auto locker = OdbcConnection::Open(Connection(), {}, error);
  ASSERT_TRUE(locker) << error.message;
  ASSERT_FALSE(locker->Begin().failed);
  ASSERT_FALSE(locker->Run("LOCK TABLE tessaline_units IN ACCESS EXCLUSIVE MODE", {}).failed);
  Append(1);
  Append(2);
  forwarder.Notify();
  OdbcRows insert;
  for (int i = 0; i < 100 && insert.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    insert = Sql(Connection(),
                 "SELECT pid FROM pg_stat_activity WHERE query LIKE 'INSERT%' AND "
                 "wait_event_type = 'Lock'");
  }
  ASSERT_EQ(insert.size(), 1u);
  ASSERT_EQ(::kill(std::stoi(*insert[0][0]), SIGKILL), 0);
  ASSERT_TRUE(forwarder.WaitFor(Forwarded(3), kLimit)) << forwarder.Status().reason;
  EXPECT_TRUE(lost);
  EXPECT_EQ(forwarder.Status().setAside, 0u);
  ExpectTableHoldsTheLog();
}

// Two stations at once into a table that is not there yet, and two forwarders of one log (two
// programs on one PC): every record once.
TEST_F(ForwarderServer, TwoStationsAtOnce) {
  const std::filesystem::path other = dir_.path() / "other.jsonl";
  auto second = station::OpenUnitLog(other).log;
  ASSERT_TRUE(second);
  for (int n = 0; n < 600; ++n) {
    Append(n);
    ASSERT_TRUE(second
                    ->Append(R"({"time":"2026-12-16T08:00:00Z","serial":"T)" + std::to_string(n) +
                             R"(","outcome":"ok"})")
                    .ok());
  }
  ForwarderOptions a = Options(Connection());
  ForwarderOptions b = Options(Connection());
  b.log = other;
  ForwarderOptions c = Options(Connection());
  c.cursor = dir_.path() / "second-cursor";
  {
    Forwarder first(a), next(b), again(c);
    for (Forwarder* f : {&first, &next, &again}) {
      ASSERT_TRUE(f->WaitFor(AllForwarded, kLimit)) << f->Status().reason;
    }
    EXPECT_EQ(first.Status().forwarded + again.Status().forwarded - first.Status().duplicates -
                  again.Status().duplicates,
              600u);
  }
  EXPECT_EQ(Rows(), 1200u);
}

}  // namespace
}  // namespace tessaline::records
