#pragma once
// The programmer's side of the download, as it reads it off the wire: the commands, the header,
// how the image is cut into data blocks, and the progress position the window shows per block.
//
// The block sequence is the programmer's and must not be "tidied": when the image length L is
// not a multiple of 512, the last block carries (L mod 512) + 1 bytes, the buffer's byte at
// index L included, while the header announces L. The programmers in the field were built
// against exactly this sequence and count the last block that way; a host that sent L mod 512
// bytes would leave them waiting for the last byte.

#include <array>
#include <cstdint>
#include <vector>

namespace tessaline::protocol {

inline constexpr std::uint8_t kConnectCommand = 0x55;
inline constexpr std::uint8_t kCloseCommand = 0xFF;
inline constexpr std::uint8_t kBeginCommand = 0x02;
inline constexpr std::uint8_t kHeaderCommand = 0x03;

inline constexpr std::uint32_t kBlockSize = 512;
// The header carries the length in 24 bits.
inline constexpr std::uint32_t kMaxImageLength = 0xFFFFFF;

// The header command: 0x03, the image length big-endian in 24 bits, the chip's device code.
using HeaderCommand = std::array<std::uint8_t, 5>;
HeaderCommand MakeHeaderCommand(std::uint32_t length, std::uint8_t deviceCode);

struct DataBlock {
  std::uint32_t number = 0;  // from 1
  std::uint32_t start = 0;   // image address of its first byte
  std::uint32_t size = 0;    // 1 to 512
  // The progress position once this block is acknowledged (1 to 100).
  int position = 0;
  // Image bytes covered once this block is acknowledged, each counted once (at most L).
  std::uint32_t bytesDone = 0;

  friend bool operator==(const DataBlock&, const DataBlock&) = default;
};

// The data blocks of an image of `length` bytes, in sending order.
std::vector<DataBlock> PlanBlocks(std::uint32_t length);

// Number of buffer bytes the blocks of an image of `length` bytes read: L, or L + 1 when L is
// not a multiple of 512.
std::uint64_t BytesSent(std::uint32_t length);

// The progress position after a block, where `pos` is the block's start plus 511 capped at
// `total`: 100 - ((total - pos) * 99) / total, truncated. 64-bit arithmetic: no wrap for any
// 32-bit length.
int ProgressPosition(std::uint32_t total, std::uint32_t pos);

}  // namespace tessaline::protocol
