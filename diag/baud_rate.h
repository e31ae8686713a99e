#pragma once
// The bridge's baud rate over HID control reports: a query (control IN, id 0xFE) and a setting
// (control OUT, id 0xFD), both 61 bytes, the rate in bytes 1 to 4, most significant first.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "link/hid_types.h"

namespace tessaline::diag {

using ControlReport = std::array<std::uint8_t, link::kReportSize>;

// The buffer handed to the control-report read: id 0xFE, the rest zero.
ControlReport BaudQueryRequest();

// The rate in a query reply; nothing when the reply is too short to hold it.
std::optional<std::uint32_t> DecodeBaudQuery(std::span<const std::uint8_t> reply);

// The setting report for `rate`; bytes 5 to 60 are zero.
ControlReport BaudSetReport(std::uint32_t rate);

}  // namespace tessaline::diag
