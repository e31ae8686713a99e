// Jobs released through the plant's database, against the tests' real PostgreSQL server: publish,
// retire and list (one released job per product, the server's clock and user), the roles, two
// stations of one product that follow a new release at their next unit and stop starting units
// once it is retired, the stations' rows, and a station started while the server is down (its
// kept job used and said; a kept job that was tampered with refused), and the releases under a
// trust file (the signer in the table; an unsigned release refused at the start and while a
// station runs).

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "job/job_file.h"
#include "job/job_keys.h"
#include "records/odbc.h"
#include "records/plant_jobs.h"
#include "records/released_job.h"
#include "records/unit_table.h"
#include "sim/sim_backend.h"
#include "station/station.h"
#include "station/station_lock.h"
#include "tests/cli/run_cli.h"
#include "tests/presenter/job_fixture.h"
#include "tests/presenter/station_rig.h"
#include "tests/records/pg_server.h"
#include "tests/records/sql.h"

namespace tessaline::records {
namespace {

using namespace std::chrono_literals;
using testing::PgServer;
using testing::RunCli;
using testing::Sql;
using testing::TempDir;

// The administrator's setup in a database of its own, and a login of each role.
std::string MakePlant(const PgServer& server, const std::string& database) {
  Sql(server.Connection(), "CREATE DATABASE " + database);
  OdbcError error;
  const auto admin = OdbcConnection::Open(server.Connection(database), {}, error);
  EXPECT_TRUE(admin) << error.message;
  TableProblem problem = TableProblem::None;
  error = Setup(*admin, DialectFor("PostgreSQL"), problem);
  EXPECT_FALSE(error.failed) << error.sqlState << " " << error.message;
  // Logins are the cluster's: made once.
  Sql(server.Connection(database),
      "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'eng') THEN "
      "CREATE ROLE eng LOGIN PASSWORD 'eng-Pw1' IN ROLE tessaline_engineering; "
      "CREATE ROLE line1 LOGIN PASSWORD 'line-Pw1' IN ROLE tessaline_station; END IF; END $$");
  return server.Connection(database);
}

// Asks `done` every 100 ms until it holds, at most `limit`.
template <class P>
bool WaitFor(P done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string JobSha(const std::filesystem::path& job) { return job::Load(job).job->contentSha256; }

class PlantJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PgServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    static int made = 0;
    database_ = "plant_" + std::to_string(++made);
    admin_ = MakePlant(*server_, database_);
    a_ = testing::WriteGoodJob(dir_, "board-a-1.tjob", 2000, "C8051F320");
    b_ = testing::WriteGoodJob(dir_, "board-a-2.tjob", 1500, "C8051F320");
  }
  std::string As(const std::string& user, const std::string& password) const {
    return server_->ConnectionAs(user, password, database_);
  }

  static PgServer* server_;
  std::string database_;
  std::string admin_;
  TempDir dir_;
  std::filesystem::path a_, b_;
};
PgServer* PlantJobs::server_ = nullptr;

TEST_F(PlantJobs, PublishRetireAndListWithOneReleasedJobPerProduct) {
  const std::string eng = As("eng", "eng-Pw1");
  const auto publish = [&](const std::filesystem::path& job, const std::string& product) {
    return RunCli({"job", "publish", job.string(), "--product", product, "--records", eng});
  };
  testing::CliRun run = publish(a_, "board-a");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("released for board-a: board-a-1.tjob  sha256 " + JobSha(a_)),
            std::string::npos)
      << run.out;
  run = publish(a_, "board-a");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("nothing changed"), std::string::npos) << run.out;
  run = publish(b_, "board-a");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("retired: board-a-1.tjob  sha256 " + JobSha(a_)), std::string::npos)
      << run.out;
  ASSERT_EQ(publish(a_, "board-b").exitCode, 0);

  // Refused before anything reaches the plant: a job changed by hand, a product's bad name.
  const auto refused = testing::WriteRefusedJobs(dir_, a_);
  run = publish(refused.front().path, "board-c");
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_NE(run.err.find("nothing was published"), std::string::npos) << run.err;
  for (const char* name : {"", "-a", "a b", "a;DROP TABLE tessaline_jobs", "é"}) {
    EXPECT_EQ(publish(a_, name).exitCode, 2) << name;
  }

  run = RunCli({"job", "list", "--records", eng, "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json jobs = nlohmann::json::parse(run.out);
  ASSERT_EQ(jobs.size(), 3u) << run.out;
  // By product, newest first; who published it is the database's user, when is the server's.
  EXPECT_EQ(jobs[0]["product"], "board-a");
  EXPECT_EQ(jobs[0]["state"], "released");
  EXPECT_EQ(jobs[0]["sha256"], JobSha(b_));
  EXPECT_EQ(jobs[0]["publishedBy"], "eng");
  EXPECT_TRUE(jobs[0]["retiredAt"].is_null());
  EXPECT_EQ(jobs[1]["state"], "retired");
  EXPECT_EQ(jobs[1]["sha256"], JobSha(a_));
  EXPECT_TRUE(jobs[1]["retiredAt"].is_string());
  EXPECT_EQ(jobs[2]["product"], "board-b");
  EXPECT_TRUE(jobs[0]["signer"].is_null());
  EXPECT_EQ(RunCli({"job", "list", "--records", eng, "--product", "board-b", "--json"}).out,
            RunCli({"job", "list", "--records", eng, "--product", "board-b", "--json"}).out);
  EXPECT_EQ(nlohmann::json::parse(
                RunCli({"job", "list", "--records", eng, "--product", "board-b", "--json"}).out)
                .size(),
            1u);
  // The document is kept as it was published, byte for byte.
  std::ifstream in(b_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Sql(admin_,
                "SELECT document FROM tessaline_jobs WHERE state = 'released' AND "
                "product = 'board-a'")
                .at(0)
                .at(0),
            text);

  // A second released job of a product is refused by the table itself.
  OdbcError error;
  const auto admin = OdbcConnection::Open(admin_, {}, error);
  ASSERT_TRUE(admin);
  error = admin->Run(
      "INSERT INTO tessaline_jobs (product, sha256, name, document, host) VALUES ('board-a', "
      "'x', 'x', 'x', 'x')",
      {});
  EXPECT_TRUE(error.integrity()) << error.sqlState;

  run = RunCli({"job", "retire", "--product", "board-a", "--records", eng});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("retired for board-a: board-a-2.tjob"), std::string::npos) << run.out;
  run = RunCli({"job", "retire", "--product", "board-a", "--records", eng});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("nothing to retire"), std::string::npos) << run.out;
  std::optional<PublishedJob> released;
  ASSERT_FALSE(ReleasedJob(*admin, "board-a", released, false).failed);
  EXPECT_FALSE(released);
}

TEST_F(PlantJobs, AStationsLoginReadsTheJobsAndWritesItsRowButCannotPublishOrForge) {
  const std::string station = As("line1", "line-Pw1");
  ASSERT_EQ(RunCli({"job", "publish", a_.string(), "--product", "board-a", "--records",
                    As("eng", "eng-Pw1")})
                .exitCode,
            0);
  testing::CliRun run =
      RunCli({"job", "publish", b_.string(), "--product", "board-a", "--records", station});
  EXPECT_EQ(run.exitCode, 11);
  EXPECT_NE(run.err.find("SQLSTATE 42501"), std::string::npos) << run.err;
  EXPECT_EQ(RunCli({"job", "retire", "--product", "board-a", "--records", station}).exitCode, 11);

  OdbcError error;
  const auto s = OdbcConnection::Open(station, {}, error);
  ASSERT_TRUE(s) << error.message;
  std::optional<PublishedJob> released;
  ASSERT_FALSE(ReleasedJob(*s, "board-a", released, true).failed);
  ASSERT_TRUE(released);
  EXPECT_EQ(released->sha256, JobSha(a_));
  StationRow row;
  row.host = "line-pc-1";
  row.product = "board-a";
  row.state = "running";
  row.loaded = 7;
  EXPECT_FALSE(WriteStationRow(*s, row).failed);
  row.loaded = 8;
  EXPECT_FALSE(WriteStationRow(*s, row).failed);  // its own row again: replaced
  EXPECT_EQ(*Sql(admin_, "SELECT loaded FROM tessaline_stations").at(0).at(0), "8");

  // Engineering names the job; who and when are the server's.
  const auto eng = OdbcConnection::Open(As("eng", "eng-Pw1"), {}, error);
  ASSERT_TRUE(eng);
  error = eng->Run(
      "INSERT INTO tessaline_jobs (product, sha256, name, document, host, published_by) VALUES "
      "('board-z', 'x', 'x', 'x', 'x', 'someone else')",
      {});
  EXPECT_EQ(error.sqlState, "42501");
}

// What the table holds may have been written by anyone with the right: a released job is used
// only when it checks as a job file does and is the job its row names.
TEST_F(PlantJobs, AReleasedJobThatIsNotTheOnePublishedIsRefused) {
  std::ifstream in(a_, std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::json edited = nlohmann::json::parse(good);
  edited["note"] = "changed in the table";
  const struct {
    const char* what;
    std::string document;
    std::string sha256;
    bool hashMismatch;
    job::LoadProblem problem;
  } cases[] = {
      {"edited", edited.dump(), JobSha(a_), false, job::LoadProblem::Altered},
      {"another job's hash", good, JobSha(b_), true, job::LoadProblem::None},
      {"larger than any job", std::string(5 * 1024 * 1024, ' ') + good, JobSha(a_), false,
       job::LoadProblem::NotAJob},
  };
  OdbcError error;
  const auto admin = OdbcConnection::Open(admin_, {}, error);
  ASSERT_TRUE(admin);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    error = admin->Run("DELETE FROM tessaline_jobs", {});
    error = admin->Run(
        "INSERT INTO tessaline_jobs (product, sha256, name, document, host) VALUES ('board-a', "
        "?, 'a.tjob', ?, 'x')",
        {c.sha256, c.document});
    ASSERT_FALSE(error.failed) << error.message;
    ReleasedJobOptions o;
    o.connection = As("line1", "line-Pw1");
    o.product = "board-a";
    o.kept = dir_.path() / "kept";
    const ReleaseStart started = ReleasedJobSource::Start(o);
    EXPECT_FALSE(started.source);
    EXPECT_EQ(started.problem, ReleaseStartProblem::Refused);
    EXPECT_EQ(started.status.hashMismatch, c.hashMismatch);
    if (!c.hashMismatch) {
      EXPECT_EQ(started.status.refusal.problem, c.problem);
    }
    EXPECT_FALSE(std::filesystem::exists(o.kept));
  }
}

// One station of a product over its own simulated programmers, its image from the plant.
struct PlantStation final : station::StationObserver {
  link::sim::SimBackend backend;
  station::StationOptions options;
  std::unique_ptr<ReleasedJobSource> source;
  std::stop_source stop;
  std::jthread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<station::UnitRecord> done;
  std::vector<ReleaseStatus> statuses;
  std::size_t waiting = 0;

  void UnitDone(const station::UnitRecord& record, const station::Counters&) override {
    Change([&] { done.push_back(record); });
  }
  void WaitingChanged(const std::vector<link::DeviceInfo>& list) override {
    Change([&] { waiting = list.size(); });
  }
  template <class F>
  void Change(F f) {
    {
      const std::lock_guard lock(mutex);
      f();
    }
    changed.notify_all();
  }
  template <class P>
  bool WaitUntil(P predicate, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, predicate);
  }

  void Start(ReleasedJobOptions plant, station::UnitLog& log) {
    plant.stationCounts = [this] {
      const std::lock_guard lock(mutex);
      return StationCounts{static_cast<std::int64_t>(done.size()), 0, 0};
    };
    ReleaseStart started = ReleasedJobSource::Start(std::move(plant));
    ASSERT_TRUE(started.source) << int(started.problem) << " " << started.status.reason;
    source = std::move(started.source);
    source->WatchStatus([this](const ReleaseStatus& s) { Change([&] { statuses.push_back(s); }); });
    options.observer = this;
    thread = std::jthread(
        [this, &log] { station::RunStation(backend, *source, log, options, stop.get_token()); });
  }
  ~PlantStation() override {
    stop.request_stop();
    if (thread.joinable()) thread.join();
    if (source) source->WatchStatus({});
  }
};

class MemoryLog final : public station::UnitLog {
 public:
  station::LogWriteResult Append(std::string_view) override { return {}; }
};

TEST_F(PlantJobs, TwoStationsFollowTheReleaseAtTheirNextUnitAndStopOnItsRetirement) {
  const std::string eng = As("eng", "eng-Pw1");
  ASSERT_EQ(
      RunCli({"job", "publish", a_.string(), "--product", "board-a", "--records", eng}).exitCode,
      0);
  MemoryLog log1, log2;
  PlantStation one, two;
  const auto plant = [&](const std::string& host, const std::string& kept) {
    ReleasedJobOptions o;
    o.connection = As("line1", "line-Pw1");
    o.product = "board-a";
    o.kept = dir_.path() / kept;
    o.host = host;
    o.interval = 200ms;  // the test's: the stations' default is 10 s
    return o;
  };
  one.Start(plant("line-pc-1", "one.kept"), log1);
  two.Start(plant("line-pc-2", "two.kept"), log2);
  PlantStation* stations[] = {&one, &two};

  // A unit on each station, then `job` is published, then the next unit: it receives `job`.
  const auto unitNames = [&](std::size_t units, const std::string& sha256) {
    for (PlantStation* s : stations) {
      s->backend.Plug();
      ASSERT_TRUE(s->WaitUntil([&] { return s->done.size() == units; }));
      const std::lock_guard lock(s->mutex);
      EXPECT_EQ(s->done.back().jobSha256, sha256);
      EXPECT_TRUE(s->done.back().loaded());
    }
  };
  unitNames(1, JobSha(a_));
  EXPECT_EQ(one.done.back().job, "board-a-1.tjob");
  ASSERT_EQ(
      RunCli({"job", "publish", b_.string(), "--product", "board-a", "--records", eng}).exitCode,
      0);
  unitNames(2, JobSha(b_));  // at once: asked before the unit
  EXPECT_EQ(one.done.back().length, 1500u);
  for (PlantStation* s : stations) {
    const std::lock_guard lock(s->mutex);
    ASSERT_FALSE(s->statuses.empty());
    EXPECT_EQ(s->statuses.back().jobSha256, JobSha(b_));
    EXPECT_EQ(s->statuses.back().state, ReleaseState::Released);
  }

  // Retired: each station sees it by itself within its interval, and starts no unit.
  ASSERT_EQ(RunCli({"job", "retire", "--product", "board-a", "--records", eng}).exitCode, 0);
  for (PlantStation* s : stations) {
    ASSERT_TRUE(s->WaitUntil(
        [&] { return !s->statuses.empty() && s->statuses.back().state == ReleaseState::NoJob; },
        10s));
    s->backend.Plug();
    ASSERT_TRUE(s->WaitUntil([&] { return s->waiting == 1; }));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "one.kept"));
  // The rows say so (written every interval by each station).
  std::vector<StationRow> rows;
  ASSERT_TRUE(WaitFor(
      [&] {
        OdbcError error;
        const auto c = OdbcConnection::Open(admin_, {}, error);
        return c && !ListStations(*c, rows).failed && rows.size() == 2 &&
               rows[0].state == "no-job" && rows[1].state == "no-job";
      },
      20s));
  EXPECT_EQ(rows[0].host, "line-pc-1");
  EXPECT_EQ(rows[0].loaded, 2);
  EXPECT_FALSE(rows[0].silent);

  // Released again: the programmers that waited are loaded with it.
  ASSERT_EQ(
      RunCli({"job", "publish", a_.string(), "--product", "board-a", "--records", eng}).exitCode,
      0);
  for (PlantStation* s : stations) {
    ASSERT_TRUE(s->WaitUntil([&] { return s->done.size() == 3; }));
    const std::lock_guard lock(s->mutex);
    EXPECT_EQ(s->done.back().jobSha256, JobSha(a_));
  }
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "one.kept"));
}

// The station's window with a product: its released job locked, loaded into a unit and named in
// the notice; retired, the next programmer plugged in finds no job, and the notice says so.
TEST_F(PlantJobs, TheStationWindowLoadsItsProductsReleasedJob) {
  const std::string eng = As("eng", "eng-Pw1");
  ASSERT_EQ(
      RunCli({"job", "publish", a_.string(), "--product", "board-a", "--records", eng}).exitCode,
      0);
  presenter::StationPresenterOptions options;
  options.language = presenter::Language::English;
  options.product = "board-a";
  options.records = As("line1", "line-Pw1");
  testing::StationRig rig(options);
  testing::FakeView& view = rig.view;
  ASSERT_TRUE(view.Click(presenter::kIdStationLock));
  ASSERT_TRUE(view.WaitFor([&] { return !rig.p().askingPlant(); }, 15s));
  ASSERT_TRUE(rig.p().locked()) << (view.messages.empty()
                                        ? std::string()
                                        : presenter::ToUtf8(view.messages[0].text));
  EXPECT_NE(view.GetText(presenter::kIdStationFile).find(u"board-a-1"), std::u16string::npos);
  EXPECT_EQ(view.GetText(presenter::kIdStationLength), u"2000  (0x007D0)");
  ASSERT_TRUE(view.WaitFor([&] {
    return view.GetText(presenter::kIdStationNotice) ==
           u"Product \u201Cboard-a\u201D: job \u201Cboard-a-1.tjob\u201D";
  })) << presenter::ToUtf8(view.GetText(presenter::kIdStationNotice));
  rig.sim.Plug();
  ASSERT_TRUE(view.WaitFor([&] { return rig.p().counters().loaded == 1; }));
  EXPECT_EQ(testing::Records(rig.log())[0]["jobSha256"], JobSha(a_));

  ASSERT_EQ(RunCli({"job", "retire", "--product", "board-a", "--records", eng}).exitCode, 0);
  rig.sim.Plug();
  ASSERT_TRUE(view.WaitFor(
      [&] {
        return view.GetText(presenter::kIdStationNotice).rfind(u"No job is released for", 0) == 0;
      },
      15s))
      << presenter::ToUtf8(view.GetText(presenter::kIdStationNotice));
  EXPECT_EQ(rig.p().counters().loaded, 1u);
  EXPECT_TRUE(view.messages.empty()) << "said in the notice, no message box";
}

// Under --trust a station takes only a release one of its keys signed: an unsigned one is refused
// at the start (exit 3, before the line: no row of its own either) and, released while the
// station runs, is never loaded and starts no unit. `job publish` names the signer in the table,
// and with --trust refuses what it does not trust.
TEST_F(PlantJobs, UnderTrustOnlyASignedReleaseIsLoaded) {
  const std::string eng = As("eng", "eng-Pw1");
  const std::string line = As("line1", "line-Pw1");
  const std::string keys = (dir_.path() / "eng").string();
  const std::string pub = keys + ".pub";
  ASSERT_EQ(RunCli({"job", "keygen", "-o", keys}).exitCode, 0);
  const std::filesystem::path signedJob = dir_.path() / "board-a-2-signed.tjob";
  std::filesystem::copy_file(b_, signedJob);
  ASSERT_EQ(RunCli({"job", "sign", signedJob.string(), "--key", keys + ".key"}).exitCode, 0);
  const std::string keyId = job::Load(signedJob).job->signature->keyId;
  const auto publish = [&](const std::filesystem::path& job, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"job",     "publish",   job.string(), "--product",
                                     "board-a", "--records", eng};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  };
  testing::CliRun run = publish(a_, {"--trust", pub});
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_NE(run.err.find("not signed"), std::string::npos) << run.err;
  EXPECT_EQ(*Sql(admin_, "SELECT count(*) FROM tessaline_jobs").at(0).at(0), "0");
  ASSERT_EQ(publish(a_).exitCode, 0);
  EXPECT_FALSE(Sql(admin_, "SELECT signer FROM tessaline_jobs").at(0).at(0).has_value());

  // The line held by another station here: the unsigned release is refused as such, and the
  // signed one meets the line, with no row written for a station that never ran.
  const TempDir lockDir;
  ::setenv("TESSALINE_LINE_LOCK", lockDir.path().c_str(), 1);
  std::optional<station::LineLockResult> held =
      station::LineLock::Take(station::LineRole::Station, "another station", true);
  ASSERT_TRUE(held->taken());
  const std::filesystem::path log = dir_.path() / "units.jsonl";
  const auto runStation = [&] {
    return RunCli({"station", "--product", "board-a", "--records", line, "--trust", pub,
                   "--simulate-arrivals", "1", "--units", "1", "--log", log.string(), "--json"});
  };
  run = runStation();
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_NE(run.err.find("not signed"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("another station"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(log));

  run = publish(signedJob, {"--trust", pub});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("signer: key " + keyId), std::string::npos) << run.out;
  EXPECT_EQ(Sql(admin_, "SELECT signer FROM tessaline_jobs WHERE state = 'released'").at(0).at(0),
            keyId);
  run = RunCli({"job", "list", "--records", eng, "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json jobs = nlohmann::json::parse(run.out);
  EXPECT_EQ(jobs.at(0)["signer"], keyId);
  EXPECT_TRUE(jobs.at(1)["signer"].is_null());
  run = runStation();
  EXPECT_EQ(run.exitCode, 7) << run.err;
  EXPECT_NE(run.err.find("another station"), std::string::npos) << run.err;
  EXPECT_EQ(*Sql(admin_, "SELECT count(*) FROM tessaline_stations").at(0).at(0), "0");
  held.reset();
  ::unsetenv("TESSALINE_LINE_LOCK");
  run = runStation();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(testing::Lines(run.out).at(0))["jobSha256"], JobSha(signedJob));

  // While it runs: the unsigned job released again is refused, and nothing is loaded until a
  // signed one is released.
  job::TrustFileResult trust = job::LoadTrustFile(pub);
  ASSERT_TRUE(trust.ok());
  ReleasedJobOptions o;
  o.connection = line;
  o.product = "board-a";
  o.kept = dir_.path() / "kept";
  o.trust = std::make_shared<const job::TrustedKeys>(std::move(*trust.keys));
  ReleaseStart started = ReleasedJobSource::Start(o);
  ASSERT_TRUE(started.source) << int(started.problem);
  ASSERT_TRUE(started.source->Take());
  ASSERT_EQ(publish(a_).exitCode, 0);
  EXPECT_FALSE(started.source->Take());
  const ReleaseStatus status = started.source->Status();
  EXPECT_EQ(status.state, ReleaseState::Refused);
  EXPECT_EQ(status.refusal.problem, job::LoadProblem::Unsigned);
  EXPECT_EQ(status.jobSha256, JobSha(a_));
  EXPECT_FALSE(std::filesystem::exists(o.kept));
  ASSERT_EQ(publish(signedJob).exitCode, 0);
  const auto again = started.source->Take();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->jobSha256(), JobSha(signedJob));
}

TEST_F(PlantJobs, TheStationsListingMarksThoseNotSeenForAMinute) {
  Sql(admin_,
      "INSERT INTO tessaline_stations (host, product, job, job_sha256, state, loaded, failed, "
      "records_waiting, last_seen) VALUES ('pc-old', 'board-a', 'a.tjob', 'abc', 'running', 5, "
      "1, 2, now() - interval '3 minutes'), ('pc-new', 'board-a', 'a.tjob', 'abc', 'running', "
      "9, 0, 0, now())");
  testing::CliRun run = RunCli({"records", "--stations", "--records", admin_, "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json rows = nlohmann::json::parse(run.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["host"], "pc-new");
  EXPECT_EQ(rows[0]["notSeen"], false);
  EXPECT_EQ(rows[1]["host"], "pc-old");
  EXPECT_EQ(rows[1]["notSeen"], true);
  EXPECT_EQ(rows[1]["recordsWaiting"], 2);
  run = RunCli({"records", "--stations", "--records", admin_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = testing::Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[1].find("NOT SEEN"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("NOT SEEN for 3 min"), std::string::npos) << lines[2];
  // Only with the plant's table.
  EXPECT_EQ(RunCli({"records", "--stations"}).exitCode, 2);
}

// Its own server: stopped midway.
TEST(PlantJobsOffline, AStationStartedWhileTheServerIsDownUsesItsKeptJobAndATamperedOneIsRefused) {
  PgServer server;
  const std::string admin = MakePlant(server, "offline");
  TempDir dir;
  const auto job = testing::WriteGoodJob(dir, "board-a-1.tjob", 2000, "C8051F320");
  ASSERT_EQ(
      RunCli({"job", "publish", job.string(), "--product", "board-a", "--records", admin}).exitCode,
      0);
  const std::filesystem::path log = dir.path() / "units.jsonl";
  const std::filesystem::path kept = ReleasedJobSource::KeptJobPath(log);
  const auto station = [&] {
    return RunCli({"station", "--product", "board-a", "--records", admin, "--simulate-arrivals",
                   "1", "--units", "1", "--log", log.string(), "--json"});
  };
  testing::CliRun run = station();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("product: board-a  released job board-a-1.tjob  sha256 " + JobSha(job)),
            std::string::npos)
      << run.err;
  ASSERT_TRUE(std::filesystem::exists(kept));

  server.Stop();
  run = station();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("the plant's database cannot be reached since "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("the station goes on with the job it kept"), std::string::npos) << run.err;
  const nlohmann::json unit = nlohmann::json::parse(testing::Lines(run.out).at(0));
  EXPECT_EQ(unit["job"], "board-a-1.tjob");
  EXPECT_EQ(unit["jobSha256"], JobSha(job));
  // Under --trust the kept job is checked as a released one: unsigned, it is refused.
  const std::string keys = (dir.path() / "eng").string();
  ASSERT_EQ(RunCli({"job", "keygen", "-o", keys}).exitCode, 0);
  run = RunCli({"station", "--product", "board-a", "--records", admin, "--trust", keys + ".pub",
                "--simulate-arrivals", "1", "--units", "1", "--log", log.string()});
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_NE(run.err.find("the job kept here"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("not signed"), std::string::npos) << run.err;

  // Tampered: the image's first bytes changed in the kept document (its hash kept).
  std::string text;
  {
    std::ifstream in(kept, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  nlohmann::json doc = nlohmann::json::parse(text);
  nlohmann::json inner = nlohmann::json::parse(doc["document"].get<std::string>());
  std::string image = inner["image"];
  image[0] = image[0] == 'A' ? 'B' : 'A';
  inner["image"] = image;
  doc["document"] = inner.dump(2);
  dir.Write("units.jsonl.released-job", doc.dump());
  run = station();
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_NE(run.err.find("the job kept here"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("is refused"), std::string::npos) << run.err;

  std::filesystem::remove(kept);
  run = station();
  EXPECT_EQ(run.exitCode, 11) << run.err;
  EXPECT_NE(run.err.find("no job of board-a was kept here"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tessaline::records
