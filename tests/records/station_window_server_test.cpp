// The station's window with a job and plant records against a real PostgreSQL server of the
// tests' own: the password given in its own field, each unit's row naming the job, the status
// the window shows, a wrong password that holds up no unit, and the records that waited going at
// the next lock. The window is the presenter over the fake view.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/job_file.h"
#include "presenter/text.h"
#include "records/odbc.h"
#include "tests/presenter/job_fixture.h"
#include "tests/presenter/station_rig.h"
#include "tests/records/pg_server.h"
#include "tests/records/sql.h"

namespace tessaline::presenter {
namespace {

using namespace std::chrono_literals;
using records::OdbcRows;
using testing::FakeView;
using testing::PgServer;
using testing::Sql;

TEST(StationWindowServer, RecordsReachTheTableWithTheJobAndAWrongPasswordHoldsUpNothing) {
  const PgServer server;
  Sql(server.Connection(), "CREATE DATABASE line");
  std::string connection = server.Connection("line");
  const std::string password = std::string(";Pwd=") + PgServer::kPassword;
  connection.erase(connection.find(password), password.size());  // the password given apart

  testing::TempDir jobs;
  const auto job = testing::WriteGoodJob(jobs, "line-a.tjob", 2000, "C8051F320");
  const std::string jobSha256 = job::Load(job).job->contentSha256;
  testing::StationRig rig({.language = Language::English, .job = job, .records = connection});
  FakeView& view = rig.view;
  const auto status = [&] { return ToUtf8(view.GetText(kIdStationRecordsStatus)); };
  const auto lock = [&](std::u16string typedPassword) {
    view.Type(kIdStationPassword, typedPassword);
    ASSERT_TRUE(view.Click(kIdStationLock));
    ASSERT_TRUE(rig.p().locked());
  };
  // Taken out before the unlock: a programmer still attached at the next lock is loaded again.
  std::vector<std::string> plugged;
  const auto unlock = [&] {
    for (const std::string& path : plugged) rig.sim.Unplug(path);
    plugged.clear();
    view.askAnswers = {true};
    ASSERT_TRUE(view.Click(kIdStationLock));
    ASSERT_TRUE(view.WaitFor([&] { return !rig.p().locked(); }, 30s));
  };

  lock(testing::Utf16(PgServer::kPassword));
  plugged = {rig.sim.Plug(), rig.sim.Plug()};
  ASSERT_TRUE(view.WaitFor([&] { return rig.p().counters().loaded == 2; }, 30s));
  ASSERT_TRUE(view.WaitFor([&] { return status() == "records: forwarded 2 / waiting 0"; }, 60s))
      << status();
  const OdbcRows rows = Sql(server.Connection("line"),
                            "SELECT job, job_sha256, host FROM tessaline_units ORDER BY serial");
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    EXPECT_EQ(row[0], "line-a.tjob");
    EXPECT_EQ(row[1], jobSha256);
  }
  unlock();

  // A wrong password: the unit loads and is logged; its record waits, and the window says why.
  lock(u"Wr0ng-Pass");
  plugged = {rig.sim.Plug()};
  ASSERT_TRUE(view.WaitFor([&] { return rig.p().counters().loaded == 1; }, 30s));
  ASSERT_TRUE(view.WaitFor(
      [&] {
        return status().rfind("records: forwarded 0 / waiting 1 / server unreachable (", 0) == 0;
      },
      60s))
      << status();
  EXPECT_EQ(status().find("Wr0ng-Pass"), std::string::npos);
  EXPECT_EQ(view.tones[kIdStationRecordsStatus], Tone::Bad);
  EXPECT_EQ(testing::Records(rig.log()).size(), 3u);
  unlock();

  // The right one again, typed key by key (after the dots, as Qt's caret stays at the end, or
  // before them, as a Win32 edit's goes back to the start): what waited goes at the lock.
  view.Type(kIdStationPassword, u"");
  const std::u16string typed = testing::Utf16(PgServer::kPassword);
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const std::u16string shown = view.GetText(kIdStationPassword);
    view.Type(kIdStationPassword, i % 2 ? typed[i] + shown : shown + typed[i]);
  }
  EXPECT_EQ(view.GetText(kIdStationPassword), std::u16string(8, u'\u25CF'));
  ASSERT_TRUE(view.Click(kIdStationLock));
  ASSERT_TRUE(rig.p().locked());
  ASSERT_TRUE(view.WaitFor([&] { return status() == "records: forwarded 1 / waiting 0"; }, 60s))
      << status();
  EXPECT_EQ(*Sql(server.Connection("line"), "SELECT COUNT(*) FROM tessaline_units").at(0).at(0),
            "3");
  EXPECT_EQ(view.tones[kIdStationRecordsStatus], Tone::Normal);
  EXPECT_EQ(rig.p().recordsSetting(), connection) << "no password kept";
}

}  // namespace
}  // namespace tessaline::presenter
