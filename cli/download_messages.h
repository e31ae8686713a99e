#pragma once
// The command line's words for finding and opening the programmer and for the link commands and
// the download: what happened, where, and what to do.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "link/discovery.h"
#include "protocol/download.h"
#include "protocol/link_commands.h"

namespace tessaline::cli {

// Why no programmer could be opened.
std::string DescribeConnectFailure(const link::ConnectResult& result,
                                   const std::optional<std::string>& path, bool simulated);

// A link command (connect, close) that was not acknowledged.
std::string DescribeCommandFailure(const char* command, const protocol::CommandResult& result,
                                   std::chrono::milliseconds limit);

// Where and why the download stopped, and what to do next.
std::string DescribeDownloadFailure(const protocol::DownloadResult& result,
                                    std::chrono::milliseconds limit);

// "block 3 of 8 (address 0x0400)", "the header command", ...
std::string DescribeStep(const protocol::StepFailure& where);

// The same as JSON: step, block, blocks, address, why, sent, lastStatus.
nlohmann::ordered_json StepJson(const protocol::StepFailure& where);

// "5 s", "250 ms"
std::string DescribeLimit(std::chrono::milliseconds limit);

}  // namespace tessaline::cli
