#pragma once
// The command line's words for a download session, single or one of a gang: what happened,
// where, and what to do; and the one JSON object that says the same for both.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "link/discovery.h"
#include "protocol/session.h"
#include "station/station_lock.h"
#include "station/unit_log.h"

namespace tessaline::cli {

// Why no programmer could be opened. `attached`: how many the enumeration saw.
std::string DescribeConnectFailure(link::ConnectStatus status, bool alreadyOpen,
                                   std::size_t attached, const std::optional<std::string>& path,
                                   bool simulated);

// "block 3 of 8 (address 0x00400)", "the header command", ...
std::string DescribeStep(const protocol::StepFailure& where);

// Why an image is not downloaded at all.
std::string DescribeRefusal(protocol::Refusal refusal);

// Where and why a session failed, and what to do next ("" when it succeeded).
std::string DescribeSessionFailure(const protocol::SessionResult& result,
                                   std::chrono::milliseconds limit, bool simulated);

// The JSON object of one session, the same for a single download and for each programmer of a
// gang: outcome, exitCode, message (on failure), then `common` (file, length, crc16, model, code,
// warnings), programmer, serial, downloaded, blocks, blocksDone, seconds, bytesPerSecond (once
// downloaded) and failedStep (on failure).
nlohmann::ordered_json SessionJson(const protocol::SessionResult& result,
                                   std::chrono::milliseconds limit, bool simulated,
                                   const nlohmann::ordered_json& common);

// failedStep: step, block, blocks, address, sent, lastStatus, osError.
nlohmann::ordered_json StepJson(const protocol::StepFailure& where);

// Why the unit log at `path` cannot be taken ("" when it was).
std::string DescribeLogProblem(const station::LogOpenResult& opened,
                               const std::filesystem::path& path);

// No log named, and no data folder for the default one.
std::string NoDefaultLogText();
// Why the production line's lock was not taken for `role`: another station, the gangs, or the
// lock itself ("" when it was taken).
std::string DescribeLineRefusal(const station::LineLockResult& result, station::LineRole role);

// "5 s", "250 ms"
std::string DescribeLimit(std::chrono::milliseconds limit);

}  // namespace tessaline::cli
