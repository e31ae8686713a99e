#include "image/image_checksum.h"

#include <algorithm>
#include <array>

namespace tessaline::image {
namespace {

constexpr std::uint16_t kReflectedPolynomial = 0x8408;

// kCrcTables[0] is the usual byte-at-a-time table of the reflected polynomial. kCrcTables[k][b] is
// what byte b contributes when k more bytes follow it: with them, eight bytes are taken per step
// (slicing by 8), which gives the same value as the byte-at-a-time loop several times faster.
constexpr std::array<std::array<std::uint16_t, 256>, 8> kCrcTables = [] {
  std::array<std::array<std::uint16_t, 256>, 8> tables{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
    tables[0][i] = static_cast<std::uint16_t>(crc);
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t prev = tables[k - 1][i];
      tables[k][i] = static_cast<std::uint16_t>((prev >> 8) ^ tables[0][prev & 0xFF]);
    }
  }
  return tables;
}();
static_assert(kCrcTables[0][1] == 0x1189 && kCrcTables[0][128] == 0x8408 &&
              kCrcTables[0][255] == 0x0F78);

}  // namespace

std::uint16_t Crc16Kermit(std::span<const std::uint8_t> bytes) {
  const auto& t = kCrcTables;
  std::uint16_t crc = 0;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    crc = static_cast<std::uint16_t>(t[7][(p[0] ^ crc) & 0xFF] ^ t[6][p[1] ^ (crc >> 8)] ^
                                     t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
                                     t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; n > 0; --n, ++p) crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ *p) & 0xFF]);
  return crc;
}

std::uint16_t ImageChecksum(const FirmwareImage& image) {
  const std::size_t length = std::min<std::size_t>(image.length, image.bytes.size());
  return Crc16Kermit(std::span(image.bytes).first(length));
}

}  // namespace tessaline::image
