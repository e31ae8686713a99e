#pragma once
// The one place where a front end (the command line, the Qt window, the Windows window) gets the
// backend it works with: the simulated programmers when its options ask for them, else the
// system's own HID backend (link/hid_backend.h: MakeSystemBackend, one file per platform).

#include <memory>

#include "link/hid_backend.h"
#include "sim/sim_backend.h"

namespace tessaline::backend {

struct BackendChoice {
  std::unique_ptr<link::HidBackend> backend;
  // The same object as `backend` when simulated, for plugging programmers in; null otherwise.
  link::sim::SimBackend* simulated = nullptr;
};

// With `simulate`, a SimBackend with nothing plugged in; else link::MakeSystemBackend().
BackendChoice ChooseBackend(bool simulate);

}  // namespace tessaline::backend
