// The station's engine with the forwarded log (records/forwarded_log.h), as `station --records`
// runs it, against a server that cannot be reached (no server needed): every unit is loaded and
// logged at the station's own pace, each record with its own unit id, the host and the job; the
// forwarder counts them as waiting and says why, the run's end does not wait for a back-off, and
// the status is told from the forwarder's thread while the station's workers append; and the
// end's wait for a server that never answers, told and ended by a stop.

#include "records/forwarded_log.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "job/job_file.h"
#include "sim/sim_backend.h"
#include "station/host_name.h"
#include "station/station.h"
#include "tests/hex_fixture.h"

namespace tessaline::records {
namespace {

using namespace std::chrono_literals;

TEST(ForwardedLog, TheStationGoesOnWhileTheServerIsAway) {
  const testing::TempDir dir;
  const std::filesystem::path jobFile = dir.path() / "line-a.tjob";
  const job::CreateResult made = job::Create(testing::WriteBankSet(dir, "fw", 0x300), "C8051F320",
                                             "", std::chrono::system_clock::now());
  ASSERT_TRUE(made.job);
  ASSERT_FALSE(job::WriteJob(jobFile, *made.job).failed());
  const station::JobImage image = station::LoadJobImage(jobFile);
  ASSERT_TRUE(image.image);

  const std::filesystem::path path = dir.path() / "units.jsonl";
  station::LogOpenResult opened = station::OpenUnitLog(path);
  ASSERT_TRUE(opened.log);
  ForwarderOptions options;
  options.log = path;
  options.connection = "Driver=/nonexistent/odbc-driver.so;Server=db;Uid=station;Pwd=Se-cr3t;";
  options.retryMin = 20ms;
  options.retryMax = 40ms;
  options.poll = 50ms;
  ForwardedLog log(std::move(opened.log), options);
  EXPECT_EQ(log.shownConnection().find("Se-cr3t"), std::string::npos);
  std::atomic<unsigned> unreachable{0};
  log.Watch([&](const ForwarderStatus& s) {
    if (s.state == ForwardState::Unreachable) ++unreachable;
  });

  link::sim::SimBackend backend;
  for (int i = 0; i < 6; ++i) backend.Plug({});
  station::StationOptions run;
  run.units = 6;
  const station::StationResult result =
      station::RunStation(backend, *image.image, log, run, std::stop_token{});
  EXPECT_EQ(result.end, station::StationEnd::UnitLimit);
  EXPECT_EQ(result.counters.loaded, 6u);

  const auto started = std::chrono::steady_clock::now();
  const ForwarderStatus end = log.Finish({}, 30s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "waited for a back-off";
  log.Watch({});
  EXPECT_EQ(end.state, ForwardState::Unreachable);
  EXPECT_EQ(end.waiting, 6u);
  EXPECT_EQ(end.forwarded, 0u);
  EXPECT_FALSE(end.reason.empty());
  EXPECT_EQ(end.reason.find("Se-cr3t"), std::string::npos) << end.reason;
  EXPECT_GT(unreachable.load(), 0u);

  std::set<std::string> ids;
  std::istringstream lines(testing::ReadWholeFile(path));
  for (std::string line; std::getline(lines, line);) {
    const auto record = nlohmann::json::parse(line);
    ids.insert(record["unitId"].get<std::string>());
    EXPECT_EQ(record["host"], station::HostName());
    EXPECT_EQ(record["job"], "line-a.tjob");
    EXPECT_EQ(record["jobSha256"], made.job->contentSha256);
    EXPECT_EQ(record["file"], "fw.hex");
  }
  EXPECT_EQ(ids.size(), 6u) << "a unit id twice";
}

// A server that takes the connection and never answers: the run's end says that it waits, and a
// stop (Ctrl-C) ends the wait at once; the login in flight ends at its own limit.
TEST(ForwardedLog, TheEndsWaitSaysSoAndEndsAtOnceOnAStop) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  const testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "units.jsonl";
  station::LogOpenResult opened = station::OpenUnitLog(path);
  ASSERT_TRUE(opened.log);
  ForwarderOptions options;
  options.log = path;
  options.connection = std::string("Driver=") + TESSALINE_PSQLODBC +
                       ";Server=127.0.0.1;Port=" + std::to_string(ntohs(address.sin_port)) +
                       ";Database=line;Uid=station;Pwd=x;";
  options.limits.login = 2s;
  {
    ForwardedLog log(std::move(opened.log), options);
    ASSERT_TRUE(log.Append("{\"time\":\"2026-12-16T08:00:00Z\",\"outcome\":\"ok\"}").ok());
    std::stop_source stop;
    int told = 0;
    std::chrono::steady_clock::time_point stopped;
    std::jthread ctrlC;  // the stop comes while the end waits
    const ForwarderStatus end = log.Finish(stop.get_token(), 30s, [&](const ForwarderStatus& s) {
      ++told;
      EXPECT_EQ(s.waiting, 1u);
      ctrlC = std::jthread([&] {
        std::this_thread::sleep_for(200ms);
        stopped = std::chrono::steady_clock::now();
        stop.request_stop();
      });
    });
    const auto ended = std::chrono::steady_clock::now();
    ctrlC.join();
    EXPECT_GE(ended, stopped) << "the wait ended before the stop";
    EXPECT_LT(ended - stopped, 500ms);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(end.waiting, 1u);
  }
  ::close(listener);
}

}  // namespace
}  // namespace tessaline::records
