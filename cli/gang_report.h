#pragma once
// The command line's words for a gang download: what each programmer's run came to, as a
// summary table, as one JSON object per programmer, and as an error message.

#include <chrono>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "protocol/gang.h"

namespace tessaline::cli {

// Why one programmer's run failed, where, and what to do ("" when it succeeded).
std::string DescribeMemberFailure(const protocol::GangMemberResult& result,
                                  std::chrono::milliseconds limit, bool simulated);

// One row per programmer in the order given, then a line that counts them and names the first
// failure, the one whose exit code the command returns.
std::string GangSummary(std::span<const protocol::GangMemberResult> results,
                        std::chrono::milliseconds limit, bool simulated);

// One programmer's run; `common` (file, length, checksum, model) goes into each object.
nlohmann::ordered_json MemberJson(const protocol::GangMemberResult& result,
                                  std::chrono::milliseconds limit, bool simulated,
                                  const nlohmann::ordered_json& common);

}  // namespace tessaline::cli
