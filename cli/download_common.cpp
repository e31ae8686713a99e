/*
 * Prepares what a download needs before any session runs, or ends the command with an exit code.
 * LoadDownloadImage goes from the chip model to the image set, the choice of image and the unit
 * log, filling the caller's LoadedImage on the way. Each step that fails goes through FailEarly
 * with the JSON fields gathered so far. An empty optional means carry on; a value is the exit code
 * to return.
 */
#include "cli/download_common.h"

#include <cmath>
#include <iostream>

#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/image_messages.h"
#include "cli/platform.h"
#include "cli/stderr_lines.h"
#include "core/os_error_text.h"
#include "core/utf8_path.h"

namespace tessaline::cli {

bool IsGangDownload(const DownloadCliOptions& options) {
  // waitCount counts by being present, so a count of 1 still makes a gang, while one --device or
  // waitSeconds alone does not.
  return options.all || options.devices.size() > 1 || options.waitCount || options.repeat;
}

int FailEarly(const DownloadCliOptions& options, Failure failure, const std::string& message,
              const nlohmann::ordered_json& common) {
  PrintError(message);
  const int code = ExitCodeFor(failure);
  if (options.json) {
    nlohmann::ordered_json out;
    out["outcome"] = FailureName(failure);
    out["exitCode"] = code;
    out["message"] = message;
    out["file"] = Utf8Of(options.file);
    // Callers that have loaded nothing pass {}, which is a null JSON value, and update() throws on
    // an argument that is not an object.
    if (common.is_object()) out.update(common);
    // As the outcome would have been printed: an object of its own for a single download, one
    // line for a gang.
    std::cout << out.dump(IsGangDownload(options) ? -1 : 2, ' ', false,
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

// The unit log of --log FILE, or one that keeps nothing without it.
std::optional<int> OpenDownloadLog(const DownloadCliOptions& options, LoadedImage& loaded) {
  // Whenever this returns nullopt, loaded.log points to a log, so the gang download can
  // dereference it without a check.
  if (!options.log) {
    loaded.log = std::make_unique<NoUnitLog>();
    return std::nullopt;
  }
  station::LogOpenResult opened = station::OpenUnitLog(*options.log);
  if (!opened.log) {
    return FailEarly(options, Failure::Io, DescribeLogProblem(opened, *options.log), loaded.common);
  }
  loaded.log = std::move(opened.log);
  return std::nullopt;
}

}  // namespace

std::optional<int> LoadDownloadImage(const DownloadCliOptions& options, LoadedImage& loaded) {
  nlohmann::ordered_json& common = loaded.common;
  common["file"] = Utf8Of(options.file);
  const auto chipIndex = image::ChipModelTable::IndexOf(options.chip);
  if (!chipIndex) {
    return FailEarly(
        options, Failure::Usage,
        "unknown chip model '" + options.chip + "': `tessaline-cli chips` lists the models",
        common);
  }
  const image::ChipModel model = *image::ChipModelTable::At(*chipIndex);

  loaded.set = std::make_unique<station::StationImage>(options.file, model);
  const image::ImageSetResult& result = loaded.set->loadResult();
  const std::vector<std::string> warnings = ImageWarnings(result);
  // --quiet silences only the lines on stderr; the JSON carries the warnings either way.
  if (!options.quiet) {
    for (const std::string& w : warnings) PrintWarning(w);
  }
  if (const image::HexError* error = result.error()) {
    common["warnings"] = warnings;
    return FailEarly(options, Failure::Image, DescribeHexError(*error), common);
  }
  common["length"] = result.length;
  common["crc16"] = result.checksum;
  common["model"] = model.modelName;
  common["code"] = model.deviceCode;
  common["warnings"] = warnings;

  // The table index is passed on here, not the model copied above.
  const protocol::ImageChoice choice = protocol::ChooseImage(loaded.set->set(), *chipIndex);
  if (!choice.ok()) {
    return FailEarly(options, choice.failure, DescribeRefusal(choice.refusal), common);
  }
  loaded.image = choice.image;
  // The log comes last, so a command refused for its model or its image never opens the log file.
  return OpenDownloadLog(options, loaded);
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
