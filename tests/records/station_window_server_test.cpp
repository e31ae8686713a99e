// The station's window with a job and plant records against a real PostgreSQL server of the
// tests' own: the password given in its own field, each unit's row naming the job, the status
// the window shows, a wrong password that holds up no unit, and the records that waited going at
// the next lock. The window is the presenter over the fake view.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A socket of 127.0.0.1 that takes connections and never answers them: a server gone quiet.
// Closed, the connections waiting in it are reset.
class SilentServer {
 public:
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { Close(); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::u16string Connection() const {
    return testing::Utf16(std::string("Driver=") + TESSALINE_PSQLODBC + ";Server=127.0.0.1;Port=" +
                          std::to_string(port_) + ";Database=line;Uid=line1;Pwd=x;");
  }

 private:
  int fd_;
  int port_ = 0;
};

// The lock of a product asks the plant's database on a thread of its own: with a server that
// does not answer, the window goes on (a programmer plugged in meanwhile is shown), says what it
// waits for, and Unlock gives the question up at once; Lock waits until that question has ended.
// Exit while asking ends the window at once.
TEST(StationWindowServer, ALockAskingAServerThatDoesNotAnswerLeavesTheWindowWorking) {
  SilentServer quiet;
  StationPresenterOptions options;
  options.language = Language::English;
  options.product = "board-a";
  testing::StationRig rig(options);
  FakeView& view = rig.view;
  view.Type(kIdStationRecords, quiet.Connection());
  view.Type(kIdStationOperator, u"Ann");
  ASSERT_TRUE(view.Click(kIdStationLock));
  EXPECT_TRUE(rig.p().askingPlant());
  EXPECT_FALSE(rig.p().locked());
  EXPECT_EQ(view.GetText(kIdStationNotice),
            u"Asking the plant's database for the job of \u201Cboard-a\u201D\u2026");
  EXPECT_EQ(view.GetText(kIdStationLock), u"&Unlock");
  EXPECT_TRUE(view.IsEnabled(kIdStationLock));
  EXPECT_TRUE(view.IsEnabled(kIdStationExit));
  EXPECT_FALSE(view.IsEnabled(kIdStationBrowse));
  EXPECT_FALSE(view.IsEnabled(kIdStationRecords));
  EXPECT_TRUE(view.readOnly[kIdStationOperator]) << "as the lock took it";

  rig.sim.Plug();
  ASSERT_TRUE(view.WaitFor([&] { return rig.State(0) == u"plugged in, awaits the lock"; }));
  ASSERT_TRUE(rig.p().askingPlant()) << "the server said something";

  ASSERT_TRUE(view.Click(kIdStationLock));
  EXPECT_FALSE(rig.p().askingPlant());
  EXPECT_FALSE(rig.p().locked());
  EXPECT_EQ(view.GetText(kIdStationNotice), u"");
  EXPECT_EQ(view.GetText(kIdStationLock), u"&Lock and start");
  EXPECT_FALSE(view.readOnly[kIdStationOperator]);
  EXPECT_FALSE(view.Click(kIdStationLock)) << "a second question while the first still ends";
  quiet.Close();
  ASSERT_TRUE(view.WaitFor([&] { return view.IsEnabled(kIdStationLock); }, 30s));
  EXPECT_FALSE(rig.p().locked());
  EXPECT_TRUE(view.messages.empty()) << "a question given up has no answer to tell";

  SilentServer quieter;
  view.Type(kIdStationRecords, quieter.Connection());
  ASSERT_TRUE(view.Click(kIdStationLock));
  ASSERT_TRUE(rig.p().askingPlant());
  ASSERT_TRUE(view.Click(kIdStationExit));
  EXPECT_EQ(view.endCode, 2);
  EXPECT_FALSE(rig.p().askingPlant());
  quieter.Close();  // the presenter's end waits for the question's thread
}

}  // namespace
}  // namespace tessaline::presenter
