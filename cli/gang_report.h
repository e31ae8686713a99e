#pragma once
// The command line's summary table of a gang download: one row per programmer, then a line that
// counts them and names the first failure.

#include <chrono>
#include <span>
#include <string>

#include "protocol/gang.h"

namespace tessaline::cli {

// One row per programmer in the order given, then a line that counts them and names the first
// failure, the one whose exit code the command returns.
std::string GangSummary(std::span<const protocol::SessionResult> results,
                        std::chrono::milliseconds limit, bool simulated);

}  // namespace tessaline::cli
