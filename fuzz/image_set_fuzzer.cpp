// Fuzz target for the image-set loader: the input becomes a selected HEX file and, cut at each
// "--8<--" marker, its bank siblings x.he1 to x.he3, written into a private temporary folder and
// loaded with LoadImageSet. Besides the sanitizers' own checks, it aborts when a result breaks a
// rule that every load must keep: the length stays below the load limit, success and failure are
// told consistently, the checksum is that of the image, and the selected file reads the same from
// disk as from memory.
//
// An input that starts with "##" and one more byte k has the rest of its selected file moved to
// k bytes before the reader's 64 KiB refill boundary by valid records in front, so that records
// cut by a refill are fuzzed too.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "image/firmware_image.h"
#include "image/hex_reader.h"
#include "image/image_checksum.h"
#include "image/image_set.h"

namespace {

namespace fs = std::filesystem;
using namespace tessaline::image;

constexpr std::string_view kMarker = "--8<--";
constexpr std::string_view kPadFlag = "##";
constexpr std::size_t kRefillBoundary = 64 * 1024;

// One data record of `n` zero bytes at `address`, ending in CR LF or, if `lf`, LF alone: 12 + 2n
// characters, one more with CR LF.
std::string ZeroRecord(unsigned address, unsigned n, bool lf) {
  char head[16];
  std::snprintf(head, sizeof head, ":%02X%04X00", n, address & 0xFFFF);
  const unsigned sum = n + ((address >> 8) & 0xFF) + (address & 0xFF);
  char tail[8];
  std::snprintf(tail, sizeof tail, "%02X%s", (0x100 - (sum & 0xFF)) & 0xFF, lf ? "\n" : "\r\n");
  return head + std::string(2 * n, '0') + tail;
}

// Valid records filling exactly `size` characters (size >= 12).
std::string Padding(std::size_t size) {
  std::string out;
  unsigned address = 0;
  while (size - out.size() >= 45 + 12) {
    out += ZeroRecord(address, 16, false);
    address += 16;
  }
  const std::size_t rest = size - out.size();
  out += ZeroRecord(address, static_cast<unsigned>((rest - 12) / 2), (rest - 12) % 2 == 0);
  return out;
}

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken rule: %s\n", what);
    std::abort();
  }
}

// The private folder, made once under a random name (creating it fails when the name is taken)
// and removed at exit.
class Folder {
 public:
  Folder() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "tessaline-fuzz-%08x", static_cast<unsigned>(entropy()));
      if (fs::create_directory(base / name)) path_ = base / name;
    }
    if (path_.empty()) std::abort();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void Write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(static_cast<bool>(out), "writing the input file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder;
  static auto image = std::make_unique<FirmwareImage>();
  static auto fromText = std::make_unique<FirmwareImage>();

  const fs::path selected = folder.path() / "x.hex";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string padded;
  if (rest.starts_with(kPadFlag) && rest.size() > kPadFlag.size()) {
    const auto k = static_cast<unsigned char>(rest[kPadFlag.size()]);
    padded = Padding(kRefillBoundary - k);
    rest.remove_prefix(kPadFlag.size() + 1);
  }
  std::string first;
  for (int bank = 0; bank < kBankFiles; ++bank) {
    const fs::path path = bank == 0 ? selected : BankSiblingPath(selected, bank);
    const std::size_t cut = rest.find(kMarker);
    if (bank > 0 && rest.data() == nullptr) {
      std::error_code ec;
      fs::remove(path, ec);  // fewer parts: this sibling does not exist
      continue;
    }
    const std::string_view part = rest.substr(0, cut);
    if (bank == 0) {
      first = padded;
      first += part;
      Write(path, first);
    } else {
      Write(path, part);
    }
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + kMarker.size());
  }

  const ImageSetResult result = LoadImageSet(*image, selected);
  Require(image->length < kLoadLimit, "length below the load limit");
  Require(result.length == image->length, "reported length is the image's");
  Require(!result.files.empty() && result.files.size() <= kBankFiles, "files tried");
  Require(result.ok() == (result.error() == nullptr), "ok exactly when no file failed");
  if (result.ok()) {
    Require(result.checksum == ImageChecksum(*image), "checksum of the loaded image");
  }

  // The selected file alone, from disk and from memory: same outcome, same bytes, same length.
  image->Reset();
  const HexReadResult fromDisk = LoadHexFile(*image, selected);
  fromText->Reset();
  const HexReadResult fromMemory = LoadHexText(*fromText, first, selected);
  Require(fromDisk.error == fromMemory.error, "same error from disk and memory");
  Require(fromDisk.cut == fromMemory.cut, "same load-limit cut from disk and memory");
  Require(image->length == fromText->length, "same length from disk and memory");
  Require(image->bytes == fromText->bytes, "same bytes from disk and memory");
  return 0;
}
