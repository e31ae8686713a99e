#include "cli/download_common.h"

#include <cmath>
#include <iostream>

#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/image_messages.h"
#include "cli/platform.h"
#include "cli/records_status.h"
#include "cli/simulate_options.h"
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

namespace {

// Without --log the download keeps no record.
class NoUnitLog final : public station::UnitLog {
 public:
  station::LogWriteResult Append(std::string_view) override { return {}; }
};

// The unit log of --log FILE, or one that keeps nothing without it; with --records, the log
// (the station's default one without --log) forwarded to the plant's table.
std::optional<int> OpenDownloadLog(const DownloadCliOptions& options, LoadedImage& loaded) {
  if (!options.log && options.records.empty()) {
    loaded.log = std::make_unique<NoUnitLog>();
    return std::nullopt;
  }
  loaded.logPath = LogPathFor(options.log);
  station::LogOpenResult opened = station::OpenUnitLog(loaded.logPath);
  if (!opened.log) {
    return FailEarly(options, loaded.gang, Failure::Io, DescribeLogProblem(opened, loaded.logPath),
                     loaded.common);
  }
  if (options.records.empty()) {
    loaded.log = std::move(opened.log);
    return std::nullopt;
  }
  auto forwarded = ForwardLog(std::move(opened.log), loaded.logPath, options.records,
                              options.quiet || options.json);
  loaded.records = forwarded.get();
  loaded.log = std::move(forwarded);
  return std::nullopt;
}

}  // namespace

OpenedImage OpenImage(const ImageOptions& options) {
  OpenedImage opened;
  if (options.job) {
    station::JobImage loaded = station::LoadJobImage(*options.job);
    if (!loaded.image) {
      opened.failure = loaded.load.failure();
      opened.message = Utf8Of(*options.job) + ": " + DescribeJobProblem(loaded.load);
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

std::filesystem::path LogPathFor(const std::optional<std::filesystem::path>& log) {
  if (log) return *log;
  const std::filesystem::path path = station::DefaultUnitLogPath();
  if (path.has_parent_path()) {
    std::error_code ignored;  // a folder that cannot be made shows as the log's open failure
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  return path;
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

std::optional<int> LoadDownloadImage(const DownloadCliOptions& options, bool gang,
                                     LoadedImage& loaded) {
  loaded.gang = gang;
  nlohmann::ordered_json& common = loaded.common;
  OpenedImage opened = OpenImage(options.image);
  if (!opened.image) return FailEarly(options, gang, opened.failure, opened.message, common);
  loaded.set = std::move(opened.image);
  common["file"] = loaded.set->recordFile();
  if (loaded.set->fromJob()) {
    common["job"] = loaded.set->jobName();
    common["jobSha256"] = loaded.set->jobSha256();
  }
  const image::ChipModel model = loaded.set->model();
  const image::ImageSetResult& result = loaded.set->loadResult();
  const std::vector<std::string> warnings = ImageWarnings(result);
  if (!options.quiet) {
    for (const std::string& w : warnings) PrintWarning(w);
  }
  if (const image::HexError* error = result.error()) {
    common["warnings"] = warnings;
    return FailEarly(options, gang, Failure::Image, DescribeHexError(*error), common);
  }
  common["length"] = result.length;
  common["crc16"] = result.checksum;
  common["model"] = model.modelName;
  common["code"] = model.deviceCode;
  common["warnings"] = warnings;

  // The set loaded without a fault for a known model: what remains to refuse is the image itself.
  loaded.image = loaded.set->unitImage();
  if (const protocol::Refusal refusal = protocol::CheckImage(loaded.image);
      refusal != protocol::Refusal::None) {
    return FailEarly(options, gang, Failure::Image, DescribeRefusal(refusal), common);
  }
  if (const auto failed = OpenDownloadLog(options, loaded)) return failed;
  loaded.backend = BackendFor(options.simulate);
  return std::nullopt;
}

std::chrono::milliseconds WaitLimit(const DownloadCliOptions& options) {
  if (!options.waitSeconds) return link::kNoLimit;
  // The option's check keeps it finite and within a day.
  return std::chrono::milliseconds(std::llround(*options.waitSeconds * 1000.0));
}

std::string DescribeWaitFailure(OsError osError) {
  return "waiting for programmers to be plugged in failed: " + OsErrorText(osError);
}

}  // namespace tessaline::cli
