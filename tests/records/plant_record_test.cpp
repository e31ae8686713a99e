// Plant records without a server: the unit id, the masking of passwords, the record times, and
// the choice of "what each programmer holds".

#include "records/plant_record.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <set>

#include "records/connection_string.h"
#include "records/unit_table.h"
#include "station/unit_record.h"
#include "tests/hex_fixture.h"

namespace tessaline::records {
namespace {

TEST(ConnectionString, PasswordsAreMasked) {
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {
      {"Driver={PostgreSQL Unicode};Server=db;Uid=station;Pwd=abc;",
       "Driver={PostgreSQL Unicode};Server=db;Uid=station;Pwd=***;"},
      {"DSN=line;PWD=abc", "DSN=line;PWD=***"},
      {"dsn=line; password = abc ;uid=x", "dsn=line; password = ***;uid=x"},
      {"Server=db;Pwd={a;b}}c};Port=5432", "Server=db;Pwd=***;Port=5432"},
      {"Server=db;pWd=", "Server=db;pWd=***"},
      {"DSN=line", "DSN=line"},
      {"line", "line"},
      {"Server=db;;Pwd=x;Pwd=y", "Server=db;;Pwd=***;Pwd=***"},
      // Every attribute named like a password, whatever it is for.
      {"Server=db;SSLPassword=k3y;KeystorePwd={a;b}", "Server=db;SSLPassword=***;KeystorePwd=***"},
      // psqlODBC's pqopt: a libpq connection string of its own, in braces.
      {"Server=db;pqopt={password=abc}", "Server=db;pqopt={password=***}"},
      {"Server=db;pqopt={sslmode=require password = 'a b\\' c' connect_timeout=5}",
       "Server=db;pqopt={sslmode=require password = *** connect_timeout=5}"},
      {"Server=db;PQOPT={sslpassword=k PASSWORD=p};Uid=u",
       "Server=db;PQOPT={sslpassword=*** PASSWORD=***};Uid=u"},
      {"Server=db;pqopt={sslmode=require}", "Server=db;pqopt={sslmode=require}"},
      // A URI's password, wherever one is given.
      {"Servername=postgresql://station:pw@db:5432/line;Uid=x",
       "Servername=postgresql://station:***@db:5432/line;Uid=x"},
      {"Server=postgresql://station@db/line", "Server=postgresql://station@db/line"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedConnection(c.given), c.shown) << c.given;
}

// Whether the connection names its password itself (then nothing given apart replaces it).
TEST(ConnectionString, NamesAPassword) {
  const struct {
    const char* given;
    bool names;
  } cases[] = {
      {"DSN=line;Pwd=abc", true},
      {"DSN=line;PASSWORD={a}", true},
      {"DSN=line;Pwd=", false},
      {"DSN=line;Pwd= ", false},
      {"DSN=line", false},
      {"line", false},
      {"DSN=line;pqopt={password=abc}", true},
      {"DSN=line;pqopt={sslpassword=abc}", false},
      {"Server=postgresql://u:pw@db/line", true},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesPassword(c.given), c.names) << c.given;
}

#ifndef _WIN32
// The password from a file only its owner may read, or from the environment, when the
// connection names none; the file before the environment.
TEST(ConnectionString, APasswordFromAFileOrTheEnvironment) {
  const testing::TempDir dir;
  const std::filesystem::path file = dir.Write("pw", "fr0m-file\r\nsecond line\n");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  const std::string bare = "DSN=line;Uid=station";
  RecordsConnection taken = ConnectionToUse(bare, file, "fr0m-env");
  EXPECT_EQ(taken.problem, PasswordProblem::None);
  EXPECT_EQ(taken.connection, bare + ";PWD={fr0m-file}");
  EXPECT_FALSE(taken.passwordOnCommandLine);
  taken = ConnectionToUse(bare, std::nullopt, "fr0m-env");
  EXPECT_EQ(taken.connection, bare + ";PWD={fr0m-env}");
  EXPECT_EQ(ConnectionToUse(bare, std::nullopt, "").connection, bare);
  EXPECT_EQ(ConnectionToUse(bare, std::nullopt, nullptr).connection, bare);
  // A password in the connection is the one used, and said to be on the command line.
  taken = ConnectionToUse(bare + ";Pwd=given", file, "fr0m-env");
  EXPECT_EQ(taken.connection, bare + ";Pwd=given");
  EXPECT_TRUE(taken.passwordOnCommandLine);

  const std::filesystem::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path empty = dir.Write("empty", "\nsecond\n");
  ASSERT_EQ(::chmod(empty.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::filesystem::path file;
    mode_t mode;
    PasswordProblem problem;
  } refused[] = {
      {"readable by all", file, 0644, PasswordProblem::FileOpenToOthers},
      {"readable by the group", file, 0640, PasswordProblem::FileOpenToOthers},
      {"writable by others", file, 0602, PasswordProblem::FileOpenToOthers},
      {"not there", dir.path() / "none", 0, PasswordProblem::FileUnreadable},
      {"a FIFO", fifo, 0, PasswordProblem::FileNotRegular},
      {"a folder", dir.path(), 0, PasswordProblem::FileNotRegular},
      {"an empty first line", empty, 0, PasswordProblem::FileEmpty},
  };
  for (const auto& c : refused) {
    if (c.mode != 0) {
      ASSERT_EQ(::chmod(c.file.c_str(), c.mode), 0);
    }
    taken = ConnectionToUse(bare, c.file, "fr0m-env");
    EXPECT_EQ(taken.problem, c.problem) << c.what;
    EXPECT_EQ(taken.connection.find("fr0m"), std::string::npos) << c.what;
  }
}
#endif

// The station window's password field, given beside the connection.
TEST(ConnectionString, APasswordGivenApartReplacesOrJoinsIt) {
  const struct {
    const char* given;
    const char* password;
    const char* made;
  } cases[] = {
      {"Driver={PostgreSQL Unicode};Server=db;Uid=station;", "s3cret",
       "Driver={PostgreSQL Unicode};Server=db;Uid=station;PWD={s3cret}"},
      {"Server=db;Pwd=***;Port=5432", "a;b}c", "Server=db;Pwd={a;b}}c};Port=5432"},
      {"Server=db;Uid=x", "p", "Server=db;Uid=x;PWD={p}"},
      {"line", "p", "DSN=line;PWD={p}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithPassword(c.given, c.password), c.made) << c.given;
    EXPECT_EQ(MaskedConnection(WithPassword(c.given, c.password)).find(c.password),
              std::string::npos);
  }
}

TEST(UnitId, NewIdsAreRandom128BitHex) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = station::NewUnitId();
    ASSERT_EQ(id.size(), 32u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
}

// A record without an id gets the same id every time it is read, and another line at the same
// place another one; a record with an id keeps it.
TEST(UnitId, DerivedFromHostLogOffsetAndLine) {
  const std::string line = R"({"time":"2026-12-16T08:20:11+01:00","serial":"S1","outcome":"ok"})";
  const auto a = RecordFromLine(line, "pc1", "/var/log/units.jsonl", 120);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->unitId.size(), 32u);
  // The same line, host, path and offset must give the same id, or a log forwarded a second time
  // would fill the table with new rows instead of duplicates.
  EXPECT_EQ(a->unitId, RecordFromLine(line, "pc1", "/var/log/units.jsonl", 120)->unitId);
  EXPECT_EQ(a->host, "pc1");
  // Four of the entries change one input each: host, log path, offset, then the line itself. The
  // set merges equal ids, so a size of 5 proves that every input counts.
  const std::set<std::string> others = {
      RecordFromLine(line, "pc2", "/var/log/units.jsonl", 120)->unitId,
      RecordFromLine(line, "pc1", "/var/log/other.jsonl", 120)->unitId,
      RecordFromLine(line, "pc1", "/var/log/units.jsonl", 121)->unitId,
      RecordFromLine(R"({"time":"2026-12-16T08:20:12+01:00","serial":"S1","outcome":"ok"})", "pc1",
                     "/var/log/units.jsonl", 120)
          ->unitId,
      a->unitId};
  EXPECT_EQ(others.size(), 5u);

  // The id and host written in the record win over the host passed in.
  const auto named = RecordFromLine(
      R"({"time":"2026-12-16T08:20:11Z","unitId":"0123456789abcdef0123456789abcdef","host":"st-4"})",
      "pc1", "/l", 0);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->unitId, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(named->host, "st-4");

  // The last of these is valid JSON but has no time, which a record cannot do without; the record
  // above passes with neither serial nor outcome.
  for (const char* bad : {"", "{\"time\":\"2026-12-16T08:2", "[1,2]", "{\"serial\":\"S1\"}"}) {
    EXPECT_FALSE(RecordFromLine(bad, "pc1", "/l", 0)) << bad;
  }
}

TEST(RecordTime, Iso8601WithOffset) {
  using namespace std::chrono;
  const sys_seconds base = sys_days{December / 16 / 2026} + hours{8} + minutes{20} + seconds{11};
  EXPECT_EQ(ParseIsoTime("2026-12-16T08:20:11Z"), base);
  EXPECT_EQ(ParseIsoTime("2026-12-16T08:20:11+00:00"), base);
  // An offset is subtracted to reach UTC: 09:20:11 less 1:00 and 02:50:11 plus 5:30 are both
  // 08:20:11.
  EXPECT_EQ(ParseIsoTime("2026-12-16T09:20:11+01:00"), base);
  EXPECT_EQ(ParseIsoTime("2026-12-16T02:50:11-05:30"), base);
  EXPECT_EQ(ParseIsoTime("2026-12-16 08:20:11.250Z"), base);
  // A time without an offset is refused, since it would not name one instant. So are dates that do
  // not exist, hour 24, and anything left over after the offset.
  for (const char* bad :
       {"", "2026-12-16", "2026-12-16T08:20:11", "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z",
        "2026-12-16T24:00:00Z", "2026-12-16T08:20:11+1:00", "2026-12-16T08:20:11Zjunk",
        "2026-12-16T08:20:11."}) {
    EXPECT_FALSE(ParseIsoTime(bad)) << bad;
  }
}

// The log read a line at a time: every record at its own offset (the derived ids), again by its
// offset, and a line longer than any record passed over without being held, the lines after it
// at their true offsets; what is appended once the end was met waits for the next reading.
TEST(LogReader, RecordsAtTheirOffsetsPastALineTooLongForARecord) {
  const testing::TempDir dir;
  const std::string first = R"({"time":"2026-12-16T08:00:00Z","serial":"S1","outcome":"ok"})";
  const std::string last = R"({"time":"2026-12-16T08:01:00Z","serial":"S2","outcome":"ok"})";
  const std::string endless = "{\"message\":\"" + std::string(17u << 20, 'x') + "\"}";
  const auto log = dir.Write("units.jsonl", first + "\r\n\n" + endless + "\n" + last + "\n");
  const std::uint64_t lastAt = first.size() + 3 + endless.size() + 1;

  const LogReadResult read = ReadLog(log, "pc1");
  ASSERT_FALSE(read.osError.failed());
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.skippedLines, std::vector<std::uint64_t>{3});
  EXPECT_EQ(read.records[0].unitId, DerivedUnitId("pc1", LogIdentity(log), 0, first));
  EXPECT_EQ(read.records[1].unitId, DerivedUnitId("pc1", LogIdentity(log), lastAt, last));

  OsError error;
  const auto reader = LogReader::Open(log, "pc1", error);
  ASSERT_TRUE(reader);
  const auto again = reader->RecordAt(lastAt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unitId, read.records[1].unitId);
  EXPECT_EQ(reader->RecordAt(0)->Text("serial"), "S1");
  EXPECT_FALSE(reader->RecordAt(first.size() + 3)) << "the line too long, asked by its offset";

  // Read to its end, the log grows (a station appends): that is for the next reading.
  PlantRecord r;
  while (reader->Next(r) != LogReader::Line::End) {
  }
  std::ofstream(log, std::ios::app | std::ios::binary) << last << "\n";
  EXPECT_EQ(reader->Next(r), LogReader::Line::End);
  EXPECT_FALSE(LogReader::Open(dir.path() / "missing.jsonl", "pc1", error));
  EXPECT_TRUE(error.failed());
}

PlantRecord Unit(const std::string& serial, const std::string& time, const std::string& outcome,
                 const std::string& file) {
  // The arguments go into the JSON unescaped, so they must hold no quotes or backslashes, and the
  // time must parse, because the result is dereferenced unchecked.
  const std::string line = R"({"time":")" + time + R"(","serial":")" + serial + R"(","outcome":")" +
                           outcome + R"(","file":")" + file + "\"}";
  return *RecordFromLine(line, "pc", "/l", std::hash<std::string>{}(line));
}

TEST(Select, LatestLoadedPerSerialAndHistory) {
  const std::vector<PlantRecord> all = {
      Unit("SIM1", "2026-12-16T08:00:00+01:00", "ok", "a.hex"),
      Unit("SIM2", "2026-12-16T08:00:00Z", "ok", "a.hex"),
      // Later by the clock although written earlier in local time of another offset.
      Unit("SIM1", "2026-12-16T07:30:00+00:00", "ok", "b.hex"),
      Unit("SIM1", "2026-12-16T09:00:00+00:00", "timeout", "c.hex"),
      Unit("SIM3", "2026-12-16T10:00:00Z", "device-gone", "a.hex"),
      Unit("", "2026-12-16T10:00:00Z", "ok", "a.hex"),
      Unit("SIM2", "2026-12-16T08:00:00Z", "ok", "d.hex"),  // the same second: the later line
      // The station's clock set back an hour between two loads: the later written is the latest.
      Unit("SIM4", "2026-12-16T10:00:00Z", "ok", "a.hex"),
      Unit("SIM4", "2026-12-16T09:00:00Z", "ok", "b.hex"),
  };
  const auto files = [](const std::vector<PlantRecord>& chosen) {
    std::string out;
    for (const PlantRecord& r : chosen) out += r.Text("serial") + ":" + r.Text("file") + " ";
    return out;
  };
  EXPECT_EQ(files(Select(all, {})), "SIM1:b.hex SIM2:d.hex SIM4:b.hex ");
  EXPECT_EQ(files(Select(all, {{"SIM4"}, {}, true, {}, {}})), "SIM4:a.hex SIM4:b.hex ");
  EXPECT_EQ(files(Select(all, {{"SIM2", "SIM9"}, {}, false, {}, {}})), "SIM2:d.hex ");
  EXPECT_EQ(files(Select(all, {{"SIM1"}, {}, true, {}, {}})), "SIM1:a.hex SIM1:b.hex SIM1:c.hex ");
  EXPECT_EQ(files(Select(all, {{}, ParseIsoTime("2026-12-16T07:45:00Z"), true, {}, {}})),
            "SIM1:c.hex SIM2:a.hex SIM2:d.hex SIM3:a.hex SIM4:a.hex SIM4:b.hex ");
  EXPECT_EQ(files(Select(all, {{"SIM3"}, {}, false, {}, {}})), "");
}

// The insert names every column once, in the order of its parameters; into a table without the
// columns of who made each unit too.
TEST(UnitTable, InsertMatchesItsParameters) {
  const PlantRecord r = Unit("SIM1", "2026-12-16T08:00:00Z", "ok", "a.hex");
  for (const char* dbms : {"PostgreSQL", "Microsoft SQL Server", "SQLite"}) {
    for (const bool madeBy : {true, false}) {
      Dialect d = DialectFor(dbms);
      d.madeByColumns = madeBy;
      const std::string sql = InsertSql(d);
      EXPECT_EQ(std::count(sql.begin(), sql.end(), '?'),
                static_cast<long>(InsertParameters(d, r).size()))
          << dbms;
      EXPECT_EQ(sql.find("work_order") != std::string::npos, madeBy) << dbms;
    }
    EXPECT_NE(CreateTableSql(DialectFor(dbms)).find("unit_id VARCHAR(64) NOT NULL PRIMARY KEY"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace tessaline::records
