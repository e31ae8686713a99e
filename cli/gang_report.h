#pragma once
// The command line's summary table of a gang download: one row per programmer, then a line that
// counts them and names the first failure.

#include <chrono>
#include <span>
#include <string>

#include "protocol/session.h"

namespace tessaline::cli {

// The programmer whose failure speaks for the round: the first in the order given that failed
// (not the first to fail in time), or results.size() when all succeeded.
std::size_t FirstFailed(std::span<const protocol::SessionResult> results);

// One row per programmer in the order given, then a line that counts them and names the first
// failure, the one whose exit code the command returns.
std::string GangSummary(std::span<const protocol::SessionResult> results,
                        std::chrono::milliseconds limit, bool simulated);

}  // namespace tessaline::cli
