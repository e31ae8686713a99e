#pragma once
// What the single and the gang download share: the chip model and the image set they load (or
// the job) and what the load warns of, the early failures, the wait for programmers to be
// plugged in, the unit log (--log FILE) and the plant records (--records CONN). The station
// takes its image and its records the same way.

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/download_options.h"
#include "cli/interrupt_cancel.h"
#include "core/failure.h"
#include "core/os_error.h"
#include "image/chip_model_table.h"
#include "image/image_set.h"
#include "link/hid_backend.h"
#include "protocol/session.h"
#include "records/forwarded_log.h"
#include "station/station_image.h"
#include "station/station_lock.h"
#include "station/unit_log.h"

namespace tessaline::cli {

// The image every programmer of the command receives, and what the JSON says of it.
struct LoadedImage {
  // The image set and the chip model, loaded once, as the station holds them (what the unit
  // records say of the image comes from here).
  std::unique_ptr<station::StationImage> set;
  protocol::SessionImage image;
  // Where each unit's record goes: --log FILE, or nowhere without it; with --records, the log
  // (the default one without --log) and from there the plant's table.
  std::unique_ptr<station::UnitLog> log;
  records::ForwardedLog* records = nullptr;  // `log` itself, with --records
  std::filesystem::path logPath;             // the log's path, when there is a log
  // The programmers it goes to: the real ones, or the simulated ones of --simulate.
  std::unique_ptr<link::HidBackend> backend;
  // Several programmers (or rounds of them): each outcome is one JSON line, not an object.
  bool gang = false;
  // A gang's share of the production line, taken before its log: gangs run beside gangs, never
  // beside a station.
  std::unique_ptr<station::LineLock> line;
  // file, length, crc16, model, code, warnings: the same in every JSON object.
  nlohmann::ordered_json common;
};

// The image of FILE --chip MODEL or of --job JOB.tjob, as the station holds it; or why there is
// none (`failure`: Usage for an unknown model, Image for a job refused; `message` in words, not
// printed yet).
struct OpenedImage {
  std::unique_ptr<station::StationImage> image;
  Failure failure = Failure::None;
  std::string message;
};
OpenedImage OpenImage(const ImageOptions& options);

// The plant records of --records CONN on the log just opened at `path`: the log wrapped so that
// each record is forwarded once it is in the log. Says on stderr where they go (unless `quiet`).
std::unique_ptr<records::ForwardedLog> ForwardLog(std::unique_ptr<station::UnitLog> log,
                                                  const std::filesystem::path& path,
                                                  const std::string& connection, bool quiet);

// Says why the command ends before any session ran: one line on stderr and, with --json, one
// object (outcome, exitCode, message, and what `common` holds), on one line for a gang. Returns
// the exit code.
int FailEarly(const DownloadCliOptions& options, bool gang, Failure failure,
              const std::string& message, const nlohmann::ordered_json& common);

// --wait SECONDS as a limit; kNoLimit without it.
std::chrono::milliseconds WaitLimit(const DownloadCliOptions& options);

// The words for a wait that failed (not a timeout): "waiting for a programmer failed: ...".
std::string DescribeWaitFailure(OsError osError);

}  // namespace tessaline::cli
