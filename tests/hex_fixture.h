#pragma once
// Helpers that write Intel HEX text and files for tests and benchmarks: records with correct (or
// deliberately wrong) checksums, a temporary folder, and whole bank sets of a given size.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8_path.h"

namespace tessaline::testing {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kEofRecord = ":00000001FF\r\n";

// One record; the checksum is computed unless `checksum` gives one.
inline std::string HexRecord(std::uint8_t type, std::uint16_t address,
                             std::span<const std::uint8_t> data,
                             std::optional<std::uint8_t> checksum = std::nullopt,
                             std::string_view lineEnd = kCrLf) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = ":";
  unsigned sum = 0;
  const auto put = [&](std::uint8_t b) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    sum += b;
  };
  put(static_cast<std::uint8_t>(data.size()));
  put(static_cast<std::uint8_t>(address >> 8));
  put(static_cast<std::uint8_t>(address & 0xFF));
  put(type);
  for (const std::uint8_t b : data) put(b);
  const auto computed = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  put(checksum.value_or(computed));
  out += lineEnd;
  return out;
}

inline std::string DataRecord(std::uint16_t address, std::span<const std::uint8_t> data,
                              std::string_view lineEnd = kCrLf) {
  return HexRecord(0x00, address, data, std::nullopt, lineEnd);
}

inline std::string DataRecord(std::uint16_t address, std::initializer_list<std::uint8_t> data,
                              std::string_view lineEnd = kCrLf) {
  return DataRecord(address, std::span(data.begin(), data.size()), lineEnd);
}

// A recognisable byte for every absolute address.
inline std::uint8_t PatternByte(std::uint32_t address) {
  return static_cast<std::uint8_t>((address * 7 + (address >> 8) * 13 + 0x5A) & 0xFF);
}

// Data records of `recordSize` PatternByte bytes covering absolute addresses [from, to), each
// written with address field (absolute - bankOffset).
inline std::string PatternRecords(std::uint32_t from, std::uint32_t to, std::uint32_t bankOffset,
                                  std::uint32_t recordSize = 16) {
  std::string out;
  std::vector<std::uint8_t> data;
  for (std::uint32_t at = from; at < to; at += recordSize) {
    data.clear();
    for (std::uint32_t a = at; a < std::min(at + recordSize, to); ++a)
      data.push_back(PatternByte(a));
    out += DataRecord(static_cast<std::uint16_t>(at - bankOffset), data);
  }
  return out;
}

// A folder of its own under the system's temporary folder, removed with everything in it. Made
// under a random name that no other folder has: creating a folder fails when the name is taken.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> made{0};
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const unsigned tag = entropy() ^ (made++ * 0x9E3779B9u);
      char name[32];
      std::snprintf(name, sizeof name, "tessaline-%08x", tag);
      if (std::filesystem::create_directory(base / name)) {
        path_ = base / name;
        return;
      }
    }
    throw std::runtime_error("cannot make a temporary folder");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // `name` is UTF-8, and may name a file in a subfolder that exists.
  std::filesystem::path Write(const std::string& name, std::string_view content) const {
    const std::filesystem::path file = path_ / PathFromUtf8(name);
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + Utf8Of(file));
    return file;
  }

 private:
  std::filesystem::path path_;
};

// A file's bytes as they are; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The absolute range each bank file covers and its bank offset: x.hex the common area,
// x.he1..x.he3 the 32 KiB banks seen by the chip at 0x8000-0xFFFF.
struct BankFile {
  std::string_view suffix;
  std::uint32_t from, to, offset;
};
inline constexpr std::array<BankFile, 4> kBankFiles = {{
    {".hex", 0x00000, 0x08000, 0x00000},
    {".he1", 0x08000, 0x10000, 0x00000},
    {".he2", 0x10000, 0x18000, 0x08000},
    {".he3", 0x18000, 0x20000, 0x10000},
}};

// Writes `base`.hex and as many siblings as needed to cover absolute [0, end) with PatternByte
// records of `recordSize` bytes, each file ending with an end-of-file record. Returns the path of
// `base`.hex.
inline std::filesystem::path WriteBankSet(const TempDir& dir, const std::string& base,
                                          std::uint32_t end, std::uint32_t recordSize = 16) {
  for (const BankFile& f : kBankFiles) {
    if (f.from >= end) break;
    const std::string text =
        PatternRecords(f.from, std::min(end, f.to), f.offset, recordSize) + std::string(kEofRecord);
    dir.Write(base + std::string(f.suffix), text);
  }
  return dir.path() / (base + ".hex");
}

// CRC-16/KERMIT bit by bit, independent of the table-driven one under test.
inline std::uint16_t BitwiseCrc16Kermit(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408)
                      : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

}  // namespace tessaline::testing
