#include "cli/download_common.h"

#include <cmath>
#include <iostream>

#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/image_messages.h"
#include "cli/platform.h"
#include "cli/records_status.h"
#include "cli/stderr_lines.h"
#include "core/os_error_text.h"
#include "core/utf8_path.h"

namespace tessaline::cli {

int FailEarly(const DownloadCliOptions& options, bool gang, Failure failure,
              const std::string& message, const nlohmann::ordered_json& common) {
  PrintError(message);
  const int code = ExitCodeFor(failure);
  if (options.json) {
    nlohmann::ordered_json out;
    out["outcome"] = FailureName(failure);
    out["exitCode"] = code;
    out["message"] = message;
    if (options.image.job) {
      out["job"] = Utf8Of(*options.image.job);
    } else {
      out["file"] = Utf8Of(options.image.file);
    }
    if (common.is_object()) out.update(common);
    // As the outcome would have been printed: an object of its own for a single download, one
    // line for a gang.
    std::cout << out.dump(gang ? -1 : 2, ' ', false,
                          nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
  }
  return code;
}

OpenedImage OpenImage(const ImageOptions& options) {
  OpenedImage opened;
  if (options.job) {
    station::JobImage loaded =
        station::LoadJobImage(*options.job, options.trust.value_or(std::filesystem::path()));
    if (!loaded.image) {
      opened.failure = loaded.failure();
      opened.message = !loaded.trust.ok() ? DescribeTrustFileProblem(loaded.trust, *options.trust)
                                          : Utf8Of(*options.job) + ": " +
                                                DescribeJobProblem(loaded.load, options.trust);
      return opened;
    }
    opened.image = std::move(loaded.image);
    return opened;
  }
  const auto chipIndex = image::ChipModelTable::IndexOf(options.chip);
  if (!chipIndex) {
    opened.failure = Failure::Usage;
    opened.message =
        "unknown chip model '" + options.chip + "': `tessaline-cli chips` lists the models";
    return opened;
  }
  opened.image =
      std::make_unique<station::StationImage>(options.file, *image::ChipModelTable::At(*chipIndex));
  return opened;
}

std::unique_ptr<records::ForwardedLog> ForwardLog(std::unique_ptr<station::UnitLog> log,
                                                  const std::filesystem::path& path,
                                                  const std::string& connection, bool quiet) {
  records::ForwarderOptions forwarding;
  forwarding.log = path;
  forwarding.connection = connection;
  auto forwarded = std::make_unique<records::ForwardedLog>(std::move(log), std::move(forwarding));
  if (!quiet) std::cerr << RecordsStartText(*forwarded) << '\n' << std::flush;
  return forwarded;
}

// Rounds to the nearest millisecond: 1.5 gives 1500 ms, and 0.0004 gives 0 ms.
std::chrono::milliseconds WaitLimit(const DownloadCliOptions& options) {
  if (!options.waitSeconds) return link::kNoLimit;
  // The option's check keeps it finite and within a day.
  return std::chrono::milliseconds(std::llround(*options.waitSeconds * 1000.0));
}

std::string DescribeWaitFailure(OsError osError) {
  return "waiting for programmers to be plugged in failed: " + OsErrorText(osError);
}

}  // namespace tessaline::cli
