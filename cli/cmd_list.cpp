// tessaline-cli list: the attached programmers, whether we may open each, and what to do when
// we may not.

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/platform.h"
#include "cli/simulate_options.h"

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
    std::cout << list.dump(2) << '\n';
  } else {
    for (const auto& d : found) {
      std::cout << d.path << "  serial " << (d.serial.empty() ? "-" : d.serial) << "  "
                << (d.accessible ? "accessible" : "no permission") << '\n';
    }
  }

  if (found.empty()) std::cerr << "no programmer (USB 10c4:8468) attached\n";
  for (const auto& d : found) {
    if (d.accessible) continue;
    std::cerr << "hint: no permission to open " << d.path << ": " << PermissionHint() << '\n';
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
