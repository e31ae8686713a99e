#pragma once
// Which devices a verb sees: real programmers through hidapi (the default), or with --simulate
// one simulated programmer, plugged in from the start.

#include <memory>

#include "link/hid_backend.h"
#include "link/sim_programmer.h"

namespace tessaline::cli {

std::unique_ptr<link::HidBackend> MakeBackend(bool simulate, link::sim::Options options = {});

}  // namespace tessaline::cli
