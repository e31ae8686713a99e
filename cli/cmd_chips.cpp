// tessaline-cli chips: the chip models the programmer knows, in the window's order, with the
// device code the download announces for each.

#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "image/chip_model_table.h"

namespace tessaline::cli {
namespace {

struct ChipsOptions {
  bool json = false;
};

int RunChips(const ChipsOptions& options) {
  const auto models = image::ChipModelTable::Entries();
  if (options.json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < models.size(); ++i) {
      // JSON has no hex numbers, so a code the table shows as 0x58 appears here as 88.
      list.push_back(
          {{"index", i}, {"model", models[i].modelName}, {"deviceCode", models[i].deviceCode}});
    }
    std::cout << list.dump(2) << '\n';
    return kExitOk;
  }
  std::cout << "index  model        code\n";
  for (std::size_t i = 0; i < models.size(); ++i) {
    // A row with a name of up to 11 characters takes 5 + 2 + 11 + 2 + 4 + 1 = 25 characters;
    // snprintf would cut a longer row rather than overrun the buffer.
    char line[64];
    // The name's length is passed as the precision, so its characters need no terminating null.
    std::snprintf(line, sizeof line, "%5zu  %-11.*s  0x%02X\n", i,
                  static_cast<int>(models[i].modelName.size()), models[i].modelName.data(),
                  models[i].deviceCode);
    std::cout << line;
  }
  return kExitOk;
}

}  // namespace

void RegisterChips(CLI::App& app, Context& context) {
  // Parsing fills the options after this function has returned; the callback's shared copy keeps
  // them alive until then.
  auto options = std::make_shared<ChipsOptions>();
  auto* chips = app.add_subcommand(
      "chips", "List the chip models in the window's order, with the device code of each");
  chips->add_flag("--json", options->json, "Print a JSON array");
  chips->callback([&context, options] { context.exitCode = RunChips(*options); });
}

}  // namespace tessaline::cli
