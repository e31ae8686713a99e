#include "image/image_checksum.h"

#include <algorithm>
#include <array>

namespace tessaline::image {
namespace {

constexpr std::uint16_t kReflectedPolynomial = 0x8408;

constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}();
static_assert(kCrcTable[1] == 0x1189 && kCrcTable[128] == 0x8408 && kCrcTable[255] == 0x0F78);

}  // namespace

std::uint16_t Crc16Kermit(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (const std::uint8_t b : bytes) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF]);
  }
  return crc;
}

std::uint16_t ImageChecksum(const FirmwareImage& image) {
  const std::size_t length = std::min<std::size_t>(image.length, image.bytes.size());
  return Crc16Kermit(std::span(image.bytes).first(length));
}

}  // namespace tessaline::image
