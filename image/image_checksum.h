#pragma once
// The image checksum shown to the operator: CRC-16/KERMIT (polynomial 0x1021 bit-reflected,
// initial value 0, no final XOR; "123456789" gives 0x2189).

#include <cstdint>
#include <span>

#include "image/firmware_image.h"

namespace tessaline::image {

std::uint16_t Crc16Kermit(std::span<const std::uint8_t> bytes);

// CRC-16/KERMIT of bytes[0, length) of the image.
std::uint16_t ImageChecksum(const FirmwareImage& image);

}  // namespace tessaline::image
