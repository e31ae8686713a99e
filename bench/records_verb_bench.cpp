// `tessaline-cli records` on big logs and a big table, run as the user runs it (a child process,
// its output into /dev/null), each run's wall time and peak resident memory (getrusage of the
// child, wait4):
//
//   log-csv                 `log-csv LOG` on the same log, the yardstick for reading a log
//   records --log           the latest per serial, as a table and as --json; --history --json
//   distinct serials        `records --log` on a log whose every record is another serial
//   records --job           the recall of the job every record names (every serial listed)
//   records --records       the same answers from a PostgreSQL 15 server of its own (started as
//                           the tests start theirs), its table filled by the server itself
//
// Goals: N = 10^6 records over 1,000 serials in at most 32 MB and at most 1.5 times log-csv's
// time; 10^6 distinct serials in at most 256 MB.
//
// build/bench/records_verb_bench [--records N] [--serials S] [--rows R] [--cli PATH]
//   --cli: another tessaline-cli to measure (an older build, for the figures before a change);
//   --rows 0 leaves the server out. Not run by the tests.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "records/odbc.h"
#include "records/unit_table.h"
#include "station/unit_record.h"
#include "tests/hex_fixture.h"
#include "tests/records/pg_server.h"

extern char** environ;

namespace {

using namespace tessaline;

struct Run {
  double seconds = 0;
  long peakKb = 0;
  int exitCode = -1;
};

Run Measure(const std::string& cli, const std::vector<std::string>& args) {
  std::vector<std::string> all = {cli};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  Run run;
  if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKb = usage.ru_maxrss;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void Report(const char* what, const Run& run, double bound = 0, long boundMb = 0) {
  std::printf("%-44s %8.2f s %8.1f MB  exit %d", what, run.seconds, run.peakKb / 1024.0,
              run.exitCode);
  if (bound > 0) std::printf("   (%.2f x log-csv)", run.seconds / bound);
  if (boundMb > 0) std::printf("   goal <= %ld MB", boundMb);
  std::printf("\n");
}

// A log of `records` station records over `serials` serials, as a station writes them.
void WriteLog(const std::filesystem::path& path, long records, long serials) {
  std::ofstream out(path, std::ios::binary);
  const std::string time = station::LocalTimeText(std::chrono::system_clock::now());
  for (long n = 0; n < records; ++n) {
    station::UnitRecord r;
    r.time = time;
    r.programmer = "hidraw" + std::to_string(n % 8);
    r.serial = "SN" + std::to_string(100000 + n % serials);
    r.file = "/srv/line-a/firmware/blinky-rev7.hex";
    r.length = 130032;
    r.crc16 = 0x10DE;
    r.model = "C8051F320";
    r.code = 0x58;
    r.outcome = n % 10 == 9 ? Failure::Timeout : Failure::None;
    r.downloaded = r.loaded();
    r.blocks = 254;
    r.blocksDone = r.downloaded ? 254 : 100;
    r.seconds = 2.544;
    r.unitId = station::NewUnitId();
    r.host = "station-" + std::to_string(n % 4);
    r.job = "line-a.tjob";
    r.jobSha256 = std::string(64, 'a');
    if (!r.loaded()) r.message = "the programmer did not answer";
    out << station::RecordJson(r).dump() << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  long records = 1'000'000, serials = 1'000, rows = 100'000;
  std::string cli = TESSALINE_BENCH_CLI;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--records") records = std::atol(argv[i + 1]);
    if (option == "--serials") serials = std::atol(argv[i + 1]);
    if (option == "--rows") rows = std::atol(argv[i + 1]);
    if (option == "--cli") cli = argv[i + 1];
  }
  const testing::TempDir dir;
  const std::filesystem::path log = dir.path() / "units.jsonl";
  const std::filesystem::path distinct = dir.path() / "distinct.jsonl";
  WriteLog(log, records, serials);
  WriteLog(distinct, records, records);
  std::printf("%s\n%ld records over %ld serials (%.0f MB), and over %ld serials\n", cli.c_str(),
              records, serials, std::filesystem::file_size(log) / 1e6, records);

  const Run csv = Measure(cli, {"log-csv", log.string()});
  Report("log-csv LOG", csv);
  Report("records --log LOG", Measure(cli, {"records", "--log", log.string()}), csv.seconds, 32);
  Report("records --log LOG --json", Measure(cli, {"records", "--log", log.string(), "--json"}),
         csv.seconds, 32);
  Report("records --log LOG --history --json",
         Measure(cli, {"records", "--log", log.string(), "--history", "--json"}), csv.seconds);
  const std::string job(64, 'a');
  Report("records --log LOG --job SHA --json",
         Measure(cli, {"records", "--log", log.string(), "--job", job, "--json"}), csv.seconds, 32);
  Report("records --log DISTINCT", Measure(cli, {"records", "--log", distinct.string()}), 0, 256);
  Report("records --log DISTINCT --json",
         Measure(cli, {"records", "--log", distinct.string(), "--json"}), 0, 256);
  if (rows <= 0) return 0;

  // The table filled by the server from the same kind of record: what the forwarder would have
  // sent, without taking its time.
  const testing::PgServer server;
  const std::string connection = server.Connection();
  records::OdbcError error;
  records::OdbcConnection::Limits limits;
  limits.query = std::chrono::seconds{600};
  const auto c = records::OdbcConnection::Open(connection, limits, error);
  if (!c) {
    std::fprintf(stderr, "no connection: %s\n", error.message.c_str());
    return 1;
  }
  error = c->Run(records::CreateTableSql(records::DialectFor(c->DbmsName())), {});
  const std::string fill =
      "INSERT INTO tessaline_units (unit_id, time, host, programmer, serial, job, job_sha256, "
      "file, "
      "length, crc16, model, code, outcome, record) SELECT md5(n::text), now(), 'station-' || n % "
      "4, 'hidraw' || n % 8, s, 'line-a.tjob', repeat('a', 64), "
      "'/srv/line-a/firmware/blinky-rev7.hex', 130032, 4318, "
      "'C8051F320', 88, o, jsonb_build_object('time', to_char(now(), "
      "'YYYY-MM-DD\"T\"HH24:MI:SS\"+00:00\"'), 'programmer', 'hidraw' || n % 8, 'serial', s, "
      "'file', '/srv/line-a/firmware/blinky-rev7.hex', 'length', 130032, 'crc16', 4318, 'model', "
      "'C8051F320', 'code', 88, 'outcome', o, 'exitCode', 0, 'downloaded', true, 'blocks', 254, "
      "'blocksDone', 254, 'seconds', 2.544, 'unitId', md5(n::text), 'host', 'station-' || n % 4, "
      "'job', 'line-a.tjob', 'jobSha256', repeat('a', 64)) FROM (SELECT n, 'SN' || (100000 + n % "
      "?) AS s, CASE WHEN n % 10 = 9 THEN 'timeout' ELSE 'ok' END AS o FROM generate_series(0, ? "
      "- 1) AS n) AS g ORDER BY n";
  for (const long over : {serials, rows}) {
    if (!error.failed) error = c->Run("TRUNCATE tessaline_units", {});
    if (!error.failed) error = c->Run(fill, {std::int64_t{over}, std::int64_t{rows}});
    if (!error.failed) error = c->Run("ANALYZE tessaline_units", {});
    if (error.failed) {
      std::fprintf(stderr, "the table: %s\n", error.message.c_str());
      return 1;
    }
    std::printf("the table: %ld rows over %ld serials\n", rows, over);
    Report("records --records CONN", Measure(cli, {"records", "--records", connection}));
    Report("records --records CONN --json",
           Measure(cli, {"records", "--records", connection, "--json"}));
    Report("records --records CONN --history --json",
           Measure(cli, {"records", "--records", connection, "--history", "--json"}));
    Report("records --records CONN --job SHA --json",
           Measure(cli, {"records", "--records", connection, "--job", job, "--json"}));
  }
  return 0;
}
