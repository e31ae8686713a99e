#pragma once
// What the single and the gang download share: the chip model and the image set they load and
// what the load warns of, the early failures, the wait for programmers to be plugged in, and the
// unit log (--log FILE).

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
#include "station/station_image.h"
#include "station/unit_log.h"

namespace tessaline::cli {

// The image every programmer of the command receives, and what the JSON says of it.
struct LoadedImage {
  // The image set and the chip model, loaded once, as the station holds them (what the unit
  // records say of the image comes from here).
  std::unique_ptr<station::StationImage> set;
  protocol::SessionImage image;
  // Where each unit's record goes: --log FILE, or nowhere without it.
  std::unique_ptr<station::UnitLog> log;
  // file, length, crc16, model, code, warnings: the same in every JSON object.
  nlohmann::ordered_json common;
};

// True when the options ask for several programmers (or rounds of them).
bool IsGangDownload(const DownloadCliOptions& options);

// Says why the command ends before any session ran: one line on stderr and, with --json, one
// object (outcome, exitCode, message, and what `common` holds). Returns the exit code.
int FailEarly(const DownloadCliOptions& options, Failure failure, const std::string& message,
              const nlohmann::ordered_json& common);

// Looks the chip model up and loads the image set, warning of what the load noticed (unless
// --quiet). An unknown model, a faulty set or an image that may not be downloaded (empty, too
// long) ends the command: then the exit code is returned, after FailEarly. Then opens the unit log
// of --log FILE (one that keeps nothing without it); a log that cannot be taken ends the command
// too.
std::optional<int> LoadDownloadImage(const DownloadCliOptions& options, LoadedImage& loaded);

// --wait SECONDS as a limit; kNoLimit without it.
std::chrono::milliseconds WaitLimit(const DownloadCliOptions& options);

// The words for a wait that failed (not a timeout): "waiting for a programmer failed: ...".
std::string DescribeWaitFailure(OsError osError);

}  // namespace tessaline::cli
