// The station's engine with the forwarded log (records/forwarded_log.h), as `station --records`
// runs it, against a server that cannot be reached (no server needed): every unit is loaded and
// logged at the station's own pace, each record with its own unit id, the host and the job; the
// forwarder counts them as waiting and says why, the run's end does not wait for a back-off, and
// the status is told from the forwarder's thread while the station's workers append. The
// ThreadSanitizer build runs this too.

#include "records/forwarded_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>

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

}  // namespace
}  // namespace tessaline::records
