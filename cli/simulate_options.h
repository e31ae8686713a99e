#pragma once
// --simulate and its test and demo aids: the simulated programmer instead of the real ones.
//   --simulate                 one simulated programmer attached
//   --simulate=N               N of them (0 to 8), sim:0 to sim:N-1
//   --simulate-count N         the same: "several programmers" and "none" without hardware
//   --simulate-fault FAULT     a fault of every simulated programmer, e.g. noanswer@5, or with
//                              INDEX: of the one at sim:INDEX only, e.g. 2:unplug@40 (repeatable;
//                              sim/sim_programmer.h lists the forms)
//   --simulate-arrivals N      none attached at the start; N plugged in one after another (a few
//                              at once, at varied intervals), each unplugged a while after it
//                              was used; INDEX of a fault counts them in the order they arrive
//   --simulate-usb-pace        one report per 1 ms USB frame each way, as a full-speed device
//                              takes them: a download lasts as long as with a real programmer
//   --simulate-serial SERIAL   every simulated programmer reports SERIAL as its serial number
//                              (how the printers show a device's text, escape sequences and all)

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "link/hid_backend.h"

namespace tessaline::cli {

struct SimulateOptions {
  bool enabled = false;
  unsigned count = 1;
  std::vector<std::string> faults;
  unsigned arrivals = 0;
  bool usbPace = false;
  std::string serial;  // empty: each has its own, SIM1000 and up
};

void AddSimulateOptions(CLI::App& verb, SimulateOptions& options);

// The backend every verb works with: the simulated programmers when asked (--simulate=0: none
// attached), else the real ones.
std::unique_ptr<link::HidBackend> BackendFor(const SimulateOptions& options);

}  // namespace tessaline::cli
