/*
 * Builds and reads the control reports with shifts, so the byte order on the wire does not depend
 * on the machine's. A rate of 2400 (0x960) travels as 00 00 09 60.
 */
#include "diag/baud_rate.h"

namespace tessaline::diag {

ControlReport BaudQueryRequest() {
  ControlReport report{};
  report[0] = link::kBaudQueryReportId;
  return report;
}

std::optional<std::uint32_t> DecodeBaudQuery(std::span<const std::uint8_t> reply) {
  if (reply.size() < 5) return std::nullopt;
  // Each byte is widened before its shift; as a plain int, 0x80 shifted by 24 would reach the sign
  // bit.
  return (std::uint32_t{reply[1]} << 24) | (std::uint32_t{reply[2]} << 16) |
         (std::uint32_t{reply[3]} << 8) | std::uint32_t{reply[4]};
}

ControlReport BaudSetReport(std::uint32_t rate) {
  ControlReport report{};
  report[0] = link::kBaudSetReportId;
  report[1] = static_cast<std::uint8_t>(rate >> 24);
  report[2] = static_cast<std::uint8_t>(rate >> 16);
  report[3] = static_cast<std::uint8_t>(rate >> 8);
  report[4] = static_cast<std::uint8_t>(rate);
  return report;
}

}  // namespace tessaline::diag
