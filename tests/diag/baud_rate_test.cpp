// The baud-rate control reports.

#include "diag/baud_rate.h"

#include <gtest/gtest.h>

namespace tessaline::diag {
namespace {

TEST(BaudRate, SettingReportCarriesTheRateMostSignificantByteFirst) {
  // Byte 0 is the report id 0xFD and bytes 1 to 4 hold the rate: 115200 is 0x0001C200, hence 00 01
  // C2 00. In 0xDEADBEEF all four bytes differ, so any swapped pair shows.
  const std::pair<std::uint32_t, std::array<std::uint8_t, 5>> cases[] = {
      {2400, {0xFD, 0x00, 0x00, 0x09, 0x60}},
      {115200, {0xFD, 0x00, 0x01, 0xC2, 0x00}},
      {0xDEADBEEF, {0xFD, 0xDE, 0xAD, 0xBE, 0xEF}},
  };
  for (const auto& [rate, head] : cases) {
    const ControlReport report = BaudSetReport(rate);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), report.begin())) << rate;
    EXPECT_TRUE(std::all_of(report.begin() + 5, report.end(), [](auto b) { return b == 0; }));
  }
}

TEST(BaudRate, QueryReplyIsDecodedBigEndian) {
  const ControlReport request = BaudQueryRequest();
  EXPECT_EQ(request[0], 0xFE);
  EXPECT_EQ(request.size(), 61u);

  ControlReport reply = request;
  reply[1] = 0x00;
  reply[2] = 0x01;
  reply[3] = 0xC2;
  reply[4] = 0x00;
  reply[5] = 0xFF;  // not part of the rate
  EXPECT_EQ(DecodeBaudQuery(reply), 115200u);
  // Four bytes hold the id and only three of the rate's four, so the decoder must give nullopt and
  // not a partial rate.
  EXPECT_EQ(DecodeBaudQuery(std::span(reply).first(4)), std::nullopt);
}

}  // namespace
}  // namespace tessaline::diag
