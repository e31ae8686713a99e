#include "cli/simulate_options.h"

#include <charconv>
#include <optional>

#include "backend/backend_choice.h"
#include "sim/sim_arrivals.h"
#include "sim/sim_backend.h"

namespace tessaline::cli {
namespace {

struct ProgrammerFault {
  std::optional<unsigned> index;  // the simulated programmer it applies to; none: every one
  link::sim::Fault fault;
};

// [INDEX:]KIND@STEP[:ARG]. The kinds are words, so a leading number before ':' is an index.
std::optional<ProgrammerFault> ParseProgrammerFault(std::string_view text) {
  ProgrammerFault parsed;
  const auto colon = text.find(':');
  const auto at = text.find('@');
  // A colon before the '@' ends an index; one after it starts the argument. So "2:stray@3:50" has
  // index 2, while "stray@3:50" has none and keeps its colon for ParseFault.
  if (colon != std::string_view::npos && colon < at) {
    unsigned index = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + colon, index);
    // The number must reach right up to the colon: "2x:" stops early, ":" has no digits, and a
    // value too large for unsigned reports an error. All of them are refused.
    if (ec != std::errc{} || end != text.data() + colon || colon == 0) return std::nullopt;
    parsed.index = index;
    text.remove_prefix(colon + 1);
  }
  const auto fault = link::sim::ParseFault(text);
  if (!fault) return std::nullopt;
  parsed.fault = *fault;
  return parsed;
}

}  // namespace

void AddSimulateOptions(CLI::App& verb, SimulateOptions& options) {
  CLI::Option* simulate =
      verb.add_flag("--simulate{1}", options.count,
                    "Use N simulated programmers (sim:0, sim:1, ...; default 1) instead of the "
                    "real ones (a test and demo aid)")
          ->check(CLI::Range(0u, 32u))
          ->each([&options](const std::string&) { options.enabled = true; })
          ->option_text("[=N]");
  CLI::Option* count =
      verb.add_option("--simulate-count", options.count,
                      "With --simulate: how many simulated programmers are attached")
          ->check(CLI::Range(0u, 32u))
          ->needs(simulate);
  verb.add_option("--simulate-arrivals", options.arrivals,
                  "Simulated programmers that arrive over time instead: none attached at the "
                  "start, N plugged in one after another (a few at once, at varied "
                  "intervals), each unplugged a while after it was used")
      ->check(CLI::Range(1u, 10000u))
      ->excludes(simulate)
      ->excludes(count)
      ->each([&options](const std::string&) { options.enabled = true; })
      ->option_text("N");
  verb.add_option("--simulate-fault", options.faults,
                  "With --simulate: a fault of the simulated programmers, [INDEX:]KIND@STEP[:ARG] "
                  "with KIND noanswer, status[:HEX], refuse[:HEX], unplug, stray[:MS], oversized "
                  "or slow:MS; STEP 0 is the connect command, 1 begin, 2 header, 3 the first data "
                  "block; INDEX picks the programmer sim:INDEX (with --simulate-arrivals, the "
                  "INDEX-th to arrive, from 0), else every one has it")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return ParseProgrammerFault(text) ? "" : "not a fault: " + text;
          },
          "FAULT"));
  verb.add_flag(
      "--simulate-usb-pace", options.usbPace,
      "With --simulate or --simulate-arrivals: one report per 1 ms USB frame each way, as "
      "a full-speed device takes them, so that a download lasts as long as with a real "
      "programmer");
  verb.add_option("--simulate-serial", options.serial,
                  "With --simulate or --simulate-arrivals: the serial number every simulated "
                  "programmer reports (default SIM1000, SIM1001, ...)")
      ->option_text("SERIAL");
  verb.parse_complete_callback([&options] {
    if (!options.faults.empty() && !options.enabled) {
      throw CLI::ValidationError("--simulate-fault", "requires --simulate or --simulate-arrivals");
    }
    if (!options.serial.empty() && !options.enabled) {
      throw CLI::ValidationError("--simulate-serial", "requires --simulate or --simulate-arrivals");
    }
    if (options.usbPace && !options.enabled) {
      throw CLI::ValidationError("--simulate-usb-pace",
                                 "requires --simulate or --simulate-arrivals");
    }
    const unsigned programmers = options.arrivals > 0 ? options.arrivals : options.count;
    for (const std::string& text : options.faults) {
      const auto parsed = ParseProgrammerFault(text);
      if (parsed && parsed->index && *parsed->index >= programmers) {
        throw CLI::ValidationError(
            "--simulate-fault",
            "no simulated programmer " + std::to_string(*parsed->index) + " in " + text);
      }
    }
  });
}

std::unique_ptr<link::HidBackend> BackendFor(const SimulateOptions& options) {
  backend::BackendChoice chosen = backend::ChooseBackend(options.enabled);
  if (!chosen.simulated) return std::move(chosen.backend);
  link::sim::SimBackend* backend = chosen.simulated;
  const auto programmer = [&options](unsigned i) {
    link::sim::Options programmer;
    programmer.serial = options.serial;
    if (options.usbPace) programmer.reportDelay = std::chrono::milliseconds(1);
    for (const std::string& text : options.faults) {
      const auto parsed = ParseProgrammerFault(text);
      if (parsed && (!parsed->index || *parsed->index == i)) {
        programmer.faults.push_back(parsed->fault);
      }
    }
    return programmer;
  };
  if (options.arrivals > 0) {
    link::sim::ArrivalPlan plan;
    plan.count = options.arrivals;
    for (unsigned k = 0; k < plan.count; ++k) {
      plan.programmers.push_back(programmer(k));
      // They answer at the pace of a real programmer: one report per USB frame.
      plan.programmers.back().reportDelay = std::chrono::milliseconds(1);
    }
    link::sim::StartArrivals(*backend, std::move(plan));
    return std::move(chosen.backend);
  }
  for (unsigned i = 0; i < options.count; ++i) backend->Plug(programmer(i));
  return std::move(chosen.backend);
}

}  // namespace tessaline::cli
