// tessaline-cli list: the attached programmers, whether we may open each, and what to do when
// we may not. Paths and serial numbers come from the devices: printed printable, in the JSON as
// they are.

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/platform.h"
#include "cli/simulate_options.h"
#include "cli/stderr_lines.h"
#include "core/printable_text.h"

namespace tessaline::cli {
namespace {

struct ListOptions {
  bool json = false;
  SimulateOptions simulate;
};

int RunList(const ListOptions& options) {
  const auto backend = BackendFor(options.simulate);
  const auto found = backend->enumerate();

  if (options.json) {
    auto list = nlohmann::json::array();
    for (const auto& d : found) {
      list.push_back({{"path", d.path},
                      {"serial", d.serial},
                      {"product", d.product},
                      {"accessible", d.accessible}});
    }
    std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  } else {
    for (const auto& d : found) {
      std::cout << PrintableText(d.path) << "  serial "
                << (d.serial.empty() ? "-" : PrintableText(d.serial)) << "  "
                << (d.accessible ? "accessible" : "no permission") << '\n';
    }
  }

  if (found.empty()) PrintNote("no programmer (USB 10c4:8468) attached");
  for (const auto& d : found) {
    if (d.accessible) continue;
    PrintNote("hint: no permission to open " + d.path + ": " + PermissionHint(d.path));
  }
  return kExitOk;
}

}  // namespace

void RegisterList(CLI::App& app, Context& context) {
  auto options = std::make_shared<ListOptions>();
  auto* list = app.add_subcommand(
      "list", "List the attached programmers: path, serial number, whether we may open it");
  list->add_flag("--json", options->json, "Print a JSON array");
  AddSimulateOptions(*list, options->simulate);
  list->callback([&context, options] { context.exitCode = RunList(*options); });
}

}  // namespace tessaline::cli
