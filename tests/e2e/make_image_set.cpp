// make_image_set DIR/NAME [LENGTH]: writes the largest image set the tool accepts, NAME.hex with
// its bank siblings NAME.he1, NAME.he2 and NAME.he3, and NAME.bin holding exactly the image bytes
// they describe (0x1FBFF bytes: a record may not end at or beyond 0x1FC00). The bytes are a
// pseudo-random sequence, so that a block sent twice, skipped or out of place shows. With LENGTH
// (at most 0x8000) only the first LENGTH bytes: one file NAME.hex, and NAME.bin.
//
// Written independently of the HEX reader, so that the end-to-end suite compares what the
// programmer received against bytes that the tool's own code did not produce.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kImageLength = 0x1FBFF;
constexpr std::uint32_t kRecordSize = 32;

struct Bank {
  const char* suffix;        // replaces the last character of ".hex"
  std::uint32_t offset;      // added by the reader to every record address
  std::uint32_t begin, end;  // absolute range this file holds
};

// Each file's records lie above those of the file before it, so the last file sets the length.
constexpr Bank kBanks[] = {
    {"x", 0x00000, 0x00000, 0x08000},
    {"1", 0x00000, 0x08000, 0x10000},
    {"2", 0x08000, 0x10000, 0x18000},
    {"3", 0x10000, 0x18000, kImageLength},
};

void WriteRecord(std::ofstream& out, std::uint32_t address, const std::uint8_t* data,
                 std::uint32_t count, std::uint8_t type) {
  char field[16];
  std::uint8_t sum = static_cast<std::uint8_t>(count + (address >> 8) + address + type);
  std::snprintf(field, sizeof field, ":%02X%04X%02X", count, address & 0xFFFF, type);
  out << field;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::snprintf(field, sizeof field, "%02X", data[i]);
    out << field;
    sum = static_cast<std::uint8_t>(sum + data[i]);
  }
  std::snprintf(field, sizeof field, "%02X\r\n", static_cast<std::uint8_t>(-sum));
  out << field;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: make_image_set DIR/NAME [LENGTH]\n";
    return 2;
  }
  const std::string prefix = argv[1];
  const std::uint32_t length =
      argc == 3 ? static_cast<std::uint32_t>(std::stoul(argv[2], nullptr, 0)) : kImageLength;
  if (length == 0 || (length != kImageLength && length > kBanks[0].end)) {
    std::cerr << "make_image_set: LENGTH must be 1 to " << kBanks[0].end << '\n';
    return 2;
  }

  std::vector<std::uint8_t> image(length);
  std::uint32_t state = 0x2545F491;
  for (auto& b : image) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state >> 11);
  }

  for (const Bank& bank : kBanks) {
    if (bank.begin >= length) break;
    std::string name = prefix + ".hex";
    name.back() = bank.suffix[0];
    std::ofstream out(name, std::ios::binary);
    const std::uint32_t end = std::min(bank.end, length);
    for (std::uint32_t at = bank.begin; at < end; at += kRecordSize) {
      const std::uint32_t n = std::min(kRecordSize, end - at);
      WriteRecord(out, at - bank.offset, &image[at], n, 0);
    }
    WriteRecord(out, 0, nullptr, 0, 1);
    if (!out) {
      std::cerr << "make_image_set: cannot write " << name << '\n';
      return 1;
    }
  }

  std::ofstream bin(prefix + ".bin", std::ios::binary);
  bin.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  return bin ? 0 : 1;
}
