// The forwarder against a PostgreSQL 15 server of its own (as the tests start one: initdb in a
// temporary folder, a free port on 127.0.0.1, reached through unixODBC and the PostgreSQL ODBC
// driver; the server with its default durability, fsync on):
//
//   throughput   a log of N records (default 50,000) written beforehand, forwarded from a cold
//                start: records per second until the last is in the table (connect and table
//                made included; goal at least 20,000/s)
//   outage       the server stopped for S seconds (`--outage S`, default 10; 0 leaves it out)
//                while a station appends a record every 100 ms: the time from the server's
//                return (pg_ctl start done) until every record waiting is in the table (goal at
//                most 3 s, whatever S)
//   append->row  records appended one by one as a station does (written through, then Notify)
//                every `--interval` ms: the time from the append's end to the row's arrival
//                time in the server (the column `received`, the same clock): p50, p99, max
//   append cost  the station's own part, the durable append: p50/p99 with the forwarder running
//                against without it (the forwarder must not slow the station)
//   station      the station under a line's load (bench/station_load.h: 8 ports at USB
//                full-speed pace, the maximum image, operators refilling the ports at random)
//                for S seconds without --records and S seconds with it (records::ForwardedLog,
//                as `station --records` runs): units per hour of each and their ratio (goal at
//                least 0.99), and the time from a unit's record in the log to its row in the
//                server: p50, p99, max
//
// build/bench/records_bench [--records N] [--outage S] [--retry-max MS] [--paced N] [--interval MS]
//                           [--station-seconds S] [--ports N]   (not run by the tests)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/station_load.h"
#include "image/chip_model_table.h"
#include "platform/local_time.h"
#include "records/forwarded_log.h"
#include "records/forwarder.h"
#include "records/odbc.h"
#include "records/plant_record.h"
#include "station/unit_log.h"
#include "station/unit_record.h"
#include "tests/records/pg_server.h"

namespace {

using namespace std::chrono;
using namespace tessaline;

std::string RecordLine(int n, const std::string& unitId) {
  station::UnitRecord r;
  r.time = station::LocalTimeText(system_clock::now());
  r.programmer = "sim:" + std::to_string(n % 8);
  r.serial = "SIM" + std::to_string(1000 + n);
  r.file = "examples/blinky.hex";
  r.length = 130032;
  r.crc16 = 0x10DE;
  r.model = "C8051F320";
  r.code = 0x58;
  r.downloaded = true;
  r.blocks = 254;
  r.blocksDone = 254;
  r.seconds = 2.544;
  nlohmann::ordered_json json = station::RecordJson(r);
  json["unitId"] = unitId;
  return json.dump();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// --retry-max MS: another cap of the back-off (30000 was the former one), for comparison.
std::chrono::milliseconds retryMax = records::ForwarderOptions{}.retryMax;

records::ForwarderOptions Options(const std::filesystem::path& log, const std::string& c) {
  records::ForwarderOptions options;
  options.log = log;
  options.connection = c;
  options.retryMax = retryMax;
  return options;
}

bool Wait(records::Forwarder& f, std::uint64_t forwarded) {
  return f.WaitFor(
      [&](const records::ForwarderStatus& s) {
        return s.forwarded >= forwarded && s.state == records::ForwardState::Forwarded;
      },
      minutes(10));
}

}  // namespace

int main(int argc, char** argv) {
  int bulk = 50000, paced = 300, intervalMs = 20, stationSeconds = 60, outageSeconds = 10;
  unsigned ports = 8;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--station-seconds")) stationSeconds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--ports")) ports = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--records")) bulk = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--paced")) paced = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--interval")) intervalMs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--outage")) outageSeconds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--retry-max")) retryMax = milliseconds(std::atoi(argv[i + 1]));
  }
  testing::PgServer server(false);
  const testing::TempDir dir;

  // Throughput from a log written beforehand.
  {
    const auto log = dir.path() / "bulk.jsonl";
    auto journal = station::OpenUnitLog(log).log;
    std::string lines;
    for (int n = 0; n < bulk; ++n) lines += RecordLine(n, station::NewUnitId()) + "\n";
    lines.pop_back();
    journal->Append(lines);
    const auto start = steady_clock::now();
    records::Forwarder forwarder(Options(log, server.Connection()));
    if (!Wait(forwarder, static_cast<std::uint64_t>(bulk))) {
      std::fprintf(stderr, "not forwarded: %s\n", forwarder.Status().reason.c_str());
      return 1;
    }
    const double seconds = duration<double>(steady_clock::now() - start).count();
    std::printf("throughput    %d records in %.2f s: %.0f records/s\n", bulk, seconds,
                bulk / seconds);
  }

  // An outage: the server away while records keep coming, then back.
  if (outageSeconds > 0) {
    const auto log = dir.path() / "outage.jsonl";
    auto journal = station::OpenUnitLog(log).log;
    records::Forwarder forwarder(Options(log, server.Connection()));
    int n = 0;
    const auto append = [&] {
      journal->Append(RecordLine(n++, station::NewUnitId()));
      forwarder.Notify();
    };
    append();
    if (!Wait(forwarder, 1)) return 1;
    server.Stop();
    const auto stopped = steady_clock::now();
    while (steady_clock::now() - stopped < seconds(outageSeconds)) {
      append();
      std::this_thread::sleep_for(milliseconds(100));
    }
    server.Start();
    const auto back = steady_clock::now();
    if (!Wait(forwarder, static_cast<std::uint64_t>(n))) return 1;
    std::printf(
        "outage        %d s away, %d records waiting: all in the table %.2f s after the "
        "server's return (goal at most 3 s)\n",
        outageSeconds, n - 1, duration<double>(steady_clock::now() - back).count());
  }

  // Paced appends, with and without the forwarder.
  for (const bool forwarding : {false, true}) {
    const auto log = dir.path() / (forwarding ? "paced.jsonl" : "alone.jsonl");
    auto journal = station::OpenUnitLog(log).log;
    std::optional<records::Forwarder> forwarder;
    if (forwarding) forwarder.emplace(Options(log, server.Connection()));
    std::map<std::string, double> appended;  // unit id -> end of its append, epoch seconds
    std::vector<double> appendMs;
    for (int n = 0; n < paced; ++n) {
      const std::string id = station::NewUnitId();
      const std::string line = RecordLine(n, id);
      const auto before = steady_clock::now();
      journal->Append(line);
      appendMs.push_back(duration<double, std::milli>(steady_clock::now() - before).count());
      appended[id] = duration<double>(system_clock::now().time_since_epoch()).count();
      if (forwarder) forwarder->Notify();
      std::this_thread::sleep_for(milliseconds(intervalMs));
    }
    std::printf("append cost   %s: p50 %.2f ms, p99 %.2f ms\n",
                forwarding ? "with the forwarder   " : "without the forwarder",
                Percentile(appendMs, 0.5), Percentile(appendMs, 0.99));
    if (!forwarder) continue;
    if (!Wait(*forwarder, static_cast<std::uint64_t>(paced))) return 1;
    records::OdbcError error;
    auto c = records::OdbcConnection::Open(server.Connection(), {}, error);
    records::OdbcRows rows;
    error = c->Run("SELECT unit_id, EXTRACT(EPOCH FROM received)::text FROM tessaline_units", {},
                   &rows);
    std::vector<double> latencyMs;
    for (const auto& row : rows) {
      const auto it = appended.find(*row[0]);
      if (it != appended.end()) latencyMs.push_back((std::stod(*row[1]) - it->second) * 1000.0);
    }
    std::printf("append->row   %zu records every %d ms: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                latencyMs.size(), intervalMs, Percentile(latencyMs, 0.5),
                Percentile(latencyMs, 0.99), Percentile(latencyMs, 1.0));
  }

  // The station with and without --records, under the same load.
  const auto file = testing::WriteBankSet(dir, "max", image::kLoadLimit);
  const station::StationImage image(
      file, *image::ChipModelTable::At(*image::ChipModelTable::IndexOf("C8051F320")));
  ports = std::clamp(ports, 1u, static_cast<unsigned>(station::kMaxSlots));
  double perHour[2] = {0, 0};
  for (const bool forwarding : {false, true}) {
    const auto log = dir.path() / (forwarding ? "station-records.jsonl" : "station-alone.jsonl");
    auto opened = station::OpenUnitLog(log);
    if (!image.loadResult().ok() || !opened.log) return 1;
    std::optional<records::ForwardedLog> forwarded;
    if (forwarding) forwarded.emplace(std::move(opened.log), Options(log, server.Connection()));
    station::UnitLog& journal =
        forwarded ? static_cast<station::UnitLog&>(*forwarded) : *opened.log;
    bench::Timeline timeline;
    const bench::LoadRun run = bench::RunLoad(image, journal, timeline, ports, stationSeconds, 1);
    const unsigned loaded = run.result.counters.loaded;
    perHour[forwarding] = loaded * 3600.0 / run.wallSeconds;
    const std::vector<double> unitTimes = timeline.UnitTimes();
    double sum = 0;
    for (const double ms : unitTimes) sum += ms;
    std::printf(
        "station       %s: %u units in %.1f s, %.0f units/hour, unit time mean %.0f ms, "
        "p99 %.0f ms, failed %u\n",
        forwarding ? "with --records   " : "without --records", loaded, run.wallSeconds,
        perHour[forwarding], unitTimes.empty() ? 0.0 : sum / unitTimes.size(),
        bench::Percentile(unitTimes, 99), run.result.counters.failed);
    if (!forwarded) continue;
    const records::ForwarderStatus end = forwarded->Finish({}, minutes(1));
    records::OdbcError error;
    auto c = records::OdbcConnection::Open(server.Connection(), {}, error);
    records::OdbcRows rows;
    if (c) {
      error = c->Run("SELECT unit_id, EXTRACT(EPOCH FROM received)::text FROM tessaline_units", {},
                     &rows);
    }
    const std::map<std::string, double> logged = timeline.Logged();
    std::vector<double> latencyMs;
    for (const auto& row : rows) {
      const auto it = logged.find(*row[0]);
      if (it != logged.end()) latencyMs.push_back((std::stod(*row[1]) - it->second) * 1000.0);
    }
    std::printf(
        "unit->row     %zu of %zu units' rows (waiting %llu): p50 %.1f ms, p99 %.1f ms, "
        "max %.1f ms\n",
        latencyMs.size(), logged.size(), static_cast<unsigned long long>(end.waiting),
        Percentile(latencyMs, 0.5), Percentile(latencyMs, 0.99), Percentile(latencyMs, 1.0));
  }
  std::printf("units/hour    with --records / without: %.3f (goal at least 0.99)\n",
              perHour[0] > 0 ? perHour[1] / perHour[0] : 0.0);
  return 0;
}
