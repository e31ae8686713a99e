#include "protocol/wire_format.h"

#include <algorithm>

namespace tessaline::protocol {

HeaderCommand MakeHeaderCommand(std::uint32_t length, std::uint8_t deviceCode) {
  return {kHeaderCommand, static_cast<std::uint8_t>(length >> 16),
          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), deviceCode};
}

std::vector<DataBlock> PlanBlocks(std::uint32_t length) {
  std::vector<DataBlock> blocks;
  blocks.reserve(length / kBlockSize + 1);
  // The loop of the window's download, kept as it runs there: n is one more than what remains
  // when that is below 512, and pos moves on by 511 and then by 1.
  std::uint64_t pos = 0;
  const std::uint64_t total = length;
  while (pos < total) {
    const std::uint64_t rest = total - pos + 1;
    const auto n = static_cast<std::uint32_t>(rest < kBlockSize ? rest : kBlockSize);
    DataBlock block;
    block.number = static_cast<std::uint32_t>(blocks.size() + 1);
    block.start = static_cast<std::uint32_t>(pos);
    block.size = n;
    pos = std::min(pos + (kBlockSize - 1), total);
    block.position = ProgressPosition(length, static_cast<std::uint32_t>(pos));
    block.bytesDone = static_cast<std::uint32_t>(std::min(pos + 1, total));
    blocks.push_back(block);
    ++pos;
  }
  return blocks;
}

std::uint64_t BytesSent(std::uint32_t length) {
  return length % kBlockSize == 0 ? length : std::uint64_t{length} + 1;
}

int ProgressPosition(std::uint32_t total, std::uint32_t pos) {
  if (total == 0) return 0;
  const std::uint64_t left = total - std::min(pos, total);
  return static_cast<int>(100 - (left * 99) / total);
}

}  // namespace tessaline::protocol
