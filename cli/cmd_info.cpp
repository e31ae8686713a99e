// tessaline-cli info: load an image set as the window's Browse does and show what was read, the
// image length and its checksum.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/image_messages.h"
#include "core/path_option.h"
#include "cli/stderr_lines.h"
#include "core/printable_text.h"
#include "core/utf8_path.h"
#include "image/image_set.h"

namespace tessaline::cli {
namespace {

struct InfoOptions {
  std::filesystem::path file;
  bool json = false;
};

// Shows what was read even when the load failed: the result first, then the warnings, then the
// error. The exit code comes from the load in both output modes.
int RunInfo(const InfoOptions& options) {
  image::ImageSet set;
  const image::ImageSetResult& result = set.Load(options.file);

  if (options.json) {
    // A file name that is not valid UTF-8 gets replacement characters here; the default handler
    // would throw.
    std::cout << ImageSetToJson(options.file, result)
                     .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
  } else {
    // The files' names as they can be shown on a terminal.
    for (const image::FileAttempt& a : result.files) {
      std::cout << PrintableText(DescribeFileAttempt(a)) << '\n';
    }
    // Length and checksum are shown only for a load that succeeded; the lines for the files above
    // are printed either way.
    if (result.ok()) {
      // Two 32-bit values at their widest take 70 characters, so the text fits. A length of 130032
      // prints as 0x1FBF0 (130032 bytes).
      char text[96];
      std::snprintf(text, sizeof text, "length  0x%05X (%u bytes)\ncrc16   0x%04X (%u)\n",
                    result.length, result.length, result.checksum, result.checksum);
      std::cout << text;
    }
  }
  for (const std::string& warning : ImageWarnings(result)) PrintWarning(warning);
  if (const image::HexError* error = result.error()) PrintError(DescribeHexError(*error));
  return ExitCodeFor(result.failure());
}

}  // namespace

void RegisterInfo(CLI::App& app, Context& context) {
  // The callback holds a share of the options, which parsing fills only after this function has
  // ended.
  auto options = std::make_shared<InfoOptions>();
  auto* info = app.add_subcommand(
      "info",
      "Load a HEX file and its bank siblings as the window does; show what was read, the image "
      "length and its CRC-16");
  AddPathOption(*info, "FILE", options->file,
                "The HEX file; its bank siblings are FILE with the last character replaced by 1, "
                "2 and 3 (x.he1, x.he2, x.he3)")
      ->required();
  info->add_flag("--json", options->json, "Print one JSON object instead of text");
  info->callback([&context, options] { context.exitCode = RunInfo(*options); });
}

}  // namespace tessaline::cli
