#include "cli/simulate_options.h"

#include "link/sim_programmer.h"

namespace tessaline::cli {

void AddSimulateOptions(CLI::App& verb, SimulateOptions& options) {
  CLI::Option* simulate =
      verb.add_flag("--simulate", options.enabled,
                    "Use the simulated programmer instead of the real ones (a test and demo aid)");
  verb.add_option("--simulate-count", options.count,
                  "With --simulate: how many simulated programmers are attached")
      ->check(CLI::Range(0u, 8u))
      ->needs(simulate);
  verb.add_option("--simulate-fault", options.faults,
                  "With --simulate: a fault of the simulated programmers, KIND@STEP[:ARG] with "
                  "KIND noanswer, status[:HEX], refuse[:HEX], unplug, stray[:MS], oversized or "
                  "slow:MS; STEP 0 "
                  "is the connect command, 1 begin, 2 header, 3 the first data block")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return link::sim::ParseFault(text) ? "" : "not a fault: " + text;
          },
          "FAULT"))
      ->needs(simulate);
}

std::unique_ptr<link::HidBackend> BackendFor(const SimulateOptions& options) {
  if (!options.enabled) return link::MakeHidapiBackend();
  auto backend = std::make_unique<link::sim::SimBackend>();
  link::sim::Options programmer;
  for (const std::string& text : options.faults) {
    programmer.faults.push_back(*link::sim::ParseFault(text));
  }
  for (unsigned i = 0; i < options.count; ++i) backend->Plug(programmer);
  return backend;
}

}  // namespace tessaline::cli
