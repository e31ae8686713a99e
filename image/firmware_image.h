#pragma once
// The firmware image: what the programmer receives. One object, owned by the image set that
// loads it (image_set.h) and handed explicitly to whoever reads it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaline::image {

// The programmer holds 128 KiB.
inline constexpr std::size_t kImageSize = 0x20000;

// A data record that would reach this address ends the file (with success): the programmer keeps
// its last KiB for itself. So `length` never exceeds kLoadLimit - 1.
inline constexpr std::uint32_t kLoadLimit = 0x1FC00;

// Value of every byte that no record writes.
inline constexpr std::uint8_t kFillByte = 0xFF;

struct FirmwareImage {
  // Indexed by absolute load address: record address + bank offset.
  std::array<std::uint8_t, kImageSize> bytes{};
  // The checksum covers bytes[0, length); the download sends this many bytes.
  std::uint32_t length = 0;
  // Added by the HEX reader to every record address of the file being read.
  std::uint32_t bankOffset = 0;

  // A fresh image: every byte kFillByte, length and bank offset 0.
  void Reset() {
    bytes.fill(kFillByte);
    length = 0;
    bankOffset = 0;
  }
};

}  // namespace tessaline::image
