#include "cli/download_common.h"

#include <cmath>
#include <iostream>

#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/gang_download.h"
#include "cli/image_messages.h"
#include "cli/platform.h"
#include "cli/stderr_lines.h"
#include "core/os_error_text.h"
#include "core/utf8_path.h"

namespace tessaline::cli {

int FailEarly(const DownloadCliOptions& options, Failure failure, const std::string& message,
              const nlohmann::ordered_json& common) {
  PrintError(message);
  const int code = ExitCodeFor(failure);
  if (options.json) {
    nlohmann::ordered_json out;
    out["outcome"] = FailureName(failure);
    out["exitCode"] = code;
    out["message"] = message;
    out["file"] = options.file;
    if (common.is_object()) out.update(common);
    // As the outcome would have been printed: an object of its own for a single download, one
    // line for a gang.
    std::cout << out.dump(IsGangDownload(options) ? -1 : 2, ' ', false,
                          nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
  }
  return code;
}

std::optional<int> LoadDownloadImage(const DownloadCliOptions& options, LoadedImage& loaded) {
  nlohmann::ordered_json& common = loaded.common;
  common["file"] = options.file;
  const auto chipIndex = image::ChipModelTable::IndexOf(options.chip);
  if (!chipIndex) {
    return FailEarly(
        options, Failure::Usage,
        "unknown chip model '" + options.chip + "': `tessaline-cli chips` lists the models",
        common);
  }
  loaded.model = *image::ChipModelTable::At(*chipIndex);

  const image::ImageSetResult& result = loaded.set.Load(PathFromUtf8(options.file));
  const std::vector<std::string> warnings = ImageWarnings(result);
  if (!options.quiet) {
    for (const std::string& w : warnings) PrintWarning(w);
  }
  if (const image::HexError* error = result.error()) {
    common["warnings"] = warnings;
    return FailEarly(options, Failure::Image, DescribeHexError(*error), common);
  }
  common["length"] = result.length;
  common["crc16"] = result.checksum;
  common["model"] = loaded.model.modelName;
  common["code"] = loaded.model.deviceCode;
  common["warnings"] = warnings;

  const protocol::ImageChoice choice = protocol::ChooseImage(loaded.set, *chipIndex);
  if (!choice.ok()) {
    return FailEarly(options, choice.failure, DescribeRefusal(choice.refusal), common);
  }
  loaded.image = choice.image;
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

std::vector<protocol::SessionResult> RunSessions(
    link::HidBackend& backend, std::span<const std::optional<std::string>> programmers,
    const LoadedImage& loaded, const DownloadCliOptions& options, const InterruptCancel& interrupt,
    protocol::GangOptions gang) {
  gang.ackLimit = std::chrono::milliseconds(options.timeoutMs);
  gang.cancel = interrupt.token();
  gang.abandon = interrupt.abandonToken();
  return protocol::RunGang(backend, programmers, loaded.image, gang);
}

}  // namespace tessaline::cli
