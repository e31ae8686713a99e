#include "image/hex_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/regular_file.h"
#include "image/hex_pair.h"

namespace tessaline::image {
namespace {

namespace fs = std::filesystem;

// ':' + count, address, type + 255 data pairs + checksum + CR LF.
constexpr std::size_t kLongestRecord = 1 + 8 + 2 * 255 + 2 + 2;
constexpr std::size_t kChunk = 64 * 1024;
static_assert(kChunk >= kLongestRecord);

constexpr std::uint8_t kDataRecord = 0x00;
constexpr std::uint8_t kEndOfFileRecord = 0x01;

// The text being read, as a window that the reader consumes from the front. A file is read in
// large chunks (never a call per character); text in memory is all there from the start.
class TextSource {
 public:
  explicit TextSource(std::string_view text) : begin_(text.data()), end_(begin_ + text.size()) {}

  explicit TextSource(std::FILE* file) : file_(file), buffer_(new char[kChunk]) {
    begin_ = end_ = buffer_.get();
  }

  // Makes at least `n` characters available at data(), unless the text ends or reading fails
  // first. Returns how many are available.
  std::size_t Fill(std::size_t n) {
    std::size_t have = static_cast<std::size_t>(end_ - begin_);
    if (have >= n || file_ == nullptr || ended_) return have;
    std::memmove(buffer_.get(), begin_, have);
    const std::size_t wanted = kChunk - have;
    errno = 0;
    const std::size_t got = std::fread(buffer_.get() + have, 1, wanted, file_);
    if (got < wanted) {
      ended_ = true;
      if (std::ferror(file_)) osError_ = errno != 0 ? errno : EIO;
    }
    begin_ = buffer_.get();
    end_ = begin_ + have + got;
    return have + got;
  }

  const char* data() const { return begin_; }
  void Consume(std::size_t n) { begin_ += n; }
  // Nonzero once reading the file has failed: the errno value.
  int osError() const { return osError_; }

 private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  bool ended_ = false;
  int osError_ = 0;
};

HexReadResult ReadRecords(FirmwareImage& image, TextSource& text, const fs::path& name) {
  HexReadResult result;
  // 64 bits, so that no bank offset can make an address wrap around.
  const std::uint64_t bankOffset = image.bankOffset;
  std::uint64_t highestStart = 0;
  std::uint32_t line = 1;
  const char* record = nullptr;
  std::size_t available = 0;

  const auto fault = [&](HexFault f, std::size_t offset) -> HexError& {
    result.error = HexError{
        .file = name, .fault = f, .line = line, .column = static_cast<std::uint32_t>(offset + 1)};
    return *result.error;
  };
  // The text stopped at record[offset]: its end, or a failed read.
  const auto stopped = [&](std::size_t offset) {
    const int osError = text.osError();
    fault(osError != 0 ? HexFault::ReadError : HexFault::UnexpectedEof, offset).osError = osError;
  };
  // Decodes the pair at record[offset]; records the fault and returns false if there is none.
  const auto pair = [&](std::size_t offset, std::uint8_t& value) {
    for (std::size_t i = offset; i < offset + 2; ++i) {
      if (i >= available) {
        stopped(i);
        return false;
      }
      if (HexDigitValue(record[i]) == kNotHex) {
        fault(HexFault::BadHexDigit, i).found = static_cast<std::uint8_t>(record[i]);
        return false;
      }
    }
    value = static_cast<std::uint8_t>(HexDigitValue(record[offset]) << 4 |
                                      HexDigitValue(record[offset + 1]));
    return true;
  };

  for (;; ++line) {
    available = text.Fill(kLongestRecord);
    record = text.data();
    if (available == 0) {
      stopped(0);
      return result;
    }
    if (record[0] != ':') {
      fault(HexFault::NoColon, 0).found = static_cast<std::uint8_t>(record[0]);
      return result;
    }
    std::uint8_t count = 0, high = 0, low = 0, type = 0;
    if (!pair(1, count) || !pair(3, high) || !pair(5, low) || !pair(7, type)) return result;
    // Nothing of an end-of-file record is read beyond its type: not its checksum, not what
    // follows it.
    if (type == kEndOfFileRecord) return result;
    if (type != kDataRecord) {
      fault(HexFault::UnsupportedRecordType, 7).recordType = type;
      return result;
    }

    const std::uint64_t start = (std::uint64_t{high} << 8 | low) + bankOffset;
    if (start >= highestStart) {
      highestStart = start;
      const std::uint64_t end = start + count;
      if (end >= kLoadLimit) {
        result.cut = LoadLimitCut{.file = name,
                                  .line = line,
                                  .address = static_cast<std::uint32_t>(start),
                                  .end = static_cast<std::uint32_t>(end)};
        return result;
      }
      image.length = static_cast<std::uint32_t>(end);
    }
    // Here start + count stays below kLoadLimit + 255: inside the image.

    std::uint8_t sum = static_cast<std::uint8_t>(count + high + low + type);
    std::size_t at = 9;
    const bool wholeRecordHere = at + 2 * std::size_t{count} + 2 <= available;
    for (std::size_t k = 0; k < count; ++k, at += 2) {
      std::uint8_t byte = 0;
      if (wholeRecordHere) {
        // The usual case, without the bounds checks of `pair`.
        const std::uint8_t hi = HexDigitValue(record[at]);
        const std::uint8_t lo = HexDigitValue(record[at + 1]);
        if ((hi | lo) > 15) {
          pair(at, byte);  // records which character is wrong
          return result;
        }
        byte = static_cast<std::uint8_t>(hi << 4 | lo);
      } else if (!pair(at, byte)) {
        return result;
      }
      image.bytes[start + k] = byte;
      sum = static_cast<std::uint8_t>(sum + byte);
    }
    std::uint8_t checksum = 0;
    if (!pair(at, checksum)) return result;
    const auto expected = static_cast<std::uint8_t>(0x100 - sum);
    if (checksum != expected) {
      HexError& e = fault(HexFault::ChecksumMismatch, at);
      e.expected = expected;
      e.found = checksum;
      return result;
    }
    at += 2;

    // The line end: CR LF, or LF alone.
    if (at < available && record[at] == '\r') ++at;
    if (at >= available) {
      stopped(at);
      return result;
    }
    if (record[at] != '\n') {
      fault(HexFault::BadLineEnd, at).found = static_cast<std::uint8_t>(record[at]);
      return result;
    }
    text.Consume(at + 1);
  }
}

}  // namespace

HexReadResult LoadHexFile(FirmwareImage& image, const fs::path& path) {
  const auto cannotOpen = [&](int osError) {
    HexReadResult result;
    result.error = HexError{.file = path, .fault = HexFault::CannotOpen, .osError = osError};
    return result;
  };
  // Only a regular file is read (core/regular_file.h): a folder cannot be opened, and anything
  // else is refused before it is opened.
  const ReadOpenResult opened = OpenRegularFileForReading(path);
  switch (opened.fault) {
    case ReadOpenFault::None:
      break;
    case ReadOpenFault::IsFolder:
    case ReadOpenFault::CannotOpen:
      return cannotOpen(opened.osError);
    case ReadOpenFault::NotRegularFile: {
      HexReadResult result;
      result.error = HexError{.file = path, .fault = HexFault::NotRegularFile};
      return result;
    }
  }
  std::FILE* const file = opened.file.get();
  // The reader does its own buffering in large chunks.
  std::setvbuf(file, nullptr, _IONBF, 0);
  TextSource text(file);
  return ReadRecords(image, text, path);
}

HexReadResult LoadHexText(FirmwareImage& image, std::string_view text, const fs::path& name) {
  TextSource source(text);
  return ReadRecords(image, source, name);
}

}  // namespace tessaline::image
