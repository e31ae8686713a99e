#include "image/image_set.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "core/utf8.h"
#include "image/hex_reader.h"
#include "image/image_checksum.h"

namespace tessaline::image {

namespace fs = std::filesystem;

const HexError* ImageSetResult::error() const {
  for (const FileAttempt& f : files) {
    if (f.outcome == FileOutcome::Faulty) return &*f.error;
  }
  return nullptr;
}

std::vector<LoadLimitCut> ImageSetResult::cuts() const {
  std::vector<LoadLimitCut> out;
  for (const FileAttempt& f : files) {
    if (f.cut) out.push_back(*f.cut);
  }
  return out;
}

namespace {

// Where the last character of `name` starts. Names are UTF-8 bytes on POSIX and UTF-16 on
// Windows: a character beyond ASCII takes several units there, and all of them are the last
// character. Bytes that are not well-formed UTF-8 count one byte per character.
// (A template: only the platform's own branch is compiled.)
template <typename Name>
std::size_t LastCharacterStart(const Name& name) {
  const std::size_t last = name.size() - 1;
  if constexpr (sizeof(typename Name::value_type) == 1) {
    // The one UTF-8 sequence, if any, that ends the name.
    for (std::size_t length = 2; length <= 4 && length <= name.size(); ++length) {
      char32_t code = 0;
      const std::string_view tail = std::string_view(name).substr(name.size() - length);
      if (DecodeUtf8(tail, code) == length) return name.size() - length;
    }
    return last;
  } else {
    const auto low = static_cast<unsigned>(name[last]);
    const bool pair = last > 0 && low >= 0xDC00 && low <= 0xDFFF &&
                      static_cast<unsigned>(name[last - 1]) >= 0xD800 &&
                      static_cast<unsigned>(name[last - 1]) <= 0xDBFF;
    return pair ? last - 1 : last;
  }
}

// A path that names one of the process's open descriptors: its "siblings" would be other
// descriptors (/dev/fd/0 gives /dev/fd/1, the process's own output).
bool NamesADescriptor(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent == "/dev/fd" || parent == "/proc/self/fd" || parent == "/proc/thread-self/fd") {
    return true;
  }
  // /proc/PID/fd
  if (parent.filename() != "fd" || parent.parent_path().parent_path() != "/proc") return false;
  const std::string pid = parent.parent_path().filename().string();
  return !pid.empty() &&
         std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Whether the folder of `selected` holds a file that could be the first file of its set: one
// whose name differs from the selected one only in its last character, which is not a digit
// (x.hex beside x.he2). Bank siblings, whose names end in digits, are looked for by name.
bool FirstFileExists(const fs::path& selected) {
  const fs::path::string_type name = selected.filename().native();
  if (name.empty()) return false;
  const fs::path::string_type stem = name.substr(0, LastCharacterStart(name));
  const fs::path folder = selected.has_parent_path() ? selected.parent_path() : fs::path(".");
  std::error_code ec;
  fs::directory_iterator entry(folder, ec);
  for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
    const fs::path::string_type other = entry->path().filename().native();
    if (other.size() <= stem.size() || other.compare(0, stem.size(), stem) != 0 || other == name ||
        LastCharacterStart(other) != stem.size()) {
      continue;
    }
    const auto last = static_cast<unsigned>(other.back());
    if (other.size() > stem.size() + 1 || last < '0' || last > '9') return true;
  }
  return false;
}

// The warnings about a load that followed the rules but may not be what was meant.
std::vector<SetWarning> WarningsFor(const fs::path& selected, const ImageSetResult& result) {
  std::vector<SetWarning> warnings;
  if (NamesADescriptor(selected)) {
    warnings.push_back({.kind = SetWarningKind::DescriptorWithoutSiblings, .path = selected});
    return warnings;
  }
  const fs::path::string_type& name = selected.native();
  const auto last = name.empty() ? 0 : static_cast<unsigned>(name.back());
  if (last >= '1' && last <= '3') {
    // Another file of its set exists: its first file, or another bank file, whatever gaps lie
    // between them.
    const int bank = static_cast<int>(last - '0');
    bool others = false;
    for (int b = 1; b < kBankFiles; ++b)
      others = others || (b != bank && Exists(BankSiblingPath(selected, b)));
    if (others || FirstFileExists(selected)) {
      warnings.push_back(
          {.kind = SetWarningKind::SelectedIsSibling, .path = selected, .bank = bank});
    }
  }
  if (result.files.empty() || result.files.back().outcome != FileOutcome::Missing) return warnings;
  const fs::path& missing = result.files.back().path;
  for (int b = static_cast<int>(result.files.size()); b < kBankFiles; ++b) {
    const fs::path sibling = BankSiblingPath(selected, b);
    if (sibling != selected && Exists(sibling)) {
      warnings.push_back(
          {.kind = SetWarningKind::SiblingNotLoaded, .path = sibling, .missing = missing});
    }
  }
  return warnings;
}

}  // namespace

fs::path BankSiblingPath(const fs::path& selected, int bank) {
  fs::path::string_type name = selected.native();
  if (!name.empty()) {
    name.replace(LastCharacterStart(name), fs::path::string_type::npos, 1,
                 static_cast<fs::path::value_type>('0' + bank));
  }
  return fs::path(std::move(name));
}

ImageSetResult LoadImageSet(FirmwareImage& image, const fs::path& selected) {
  image.Reset();
  ImageSetResult result;
  const int banks = NamesADescriptor(selected) ? 1 : kBankFiles;
  for (int bank = 0; bank < banks; ++bank) {
    FileAttempt attempt{.path = bank == 0 ? selected : BankSiblingPath(selected, bank),
                        .bankOffset = kBankOffsets[bank]};
    image.bankOffset = attempt.bankOffset;
    HexReadResult read = LoadHexFile(image, attempt.path);
    if (read.ok()) {
      attempt.outcome = read.cut ? FileOutcome::CutAtLoadLimit : FileOutcome::Read;
      attempt.cut = std::move(read.cut);
    } else if (bank > 0 && read.error->fault == HexFault::CannotOpen &&
               read.error->osError == ENOENT) {
      attempt.outcome = FileOutcome::Missing;
    } else {
      attempt.outcome = FileOutcome::Faulty;
      attempt.error = std::move(read.error);
    }
    const FileOutcome outcome = attempt.outcome;
    result.files.push_back(std::move(attempt));
    if (outcome == FileOutcome::Missing || outcome == FileOutcome::Faulty) break;
  }
  result.length = image.length;
  if (result.ok()) result.checksum = ImageChecksum(image);
  result.warnings = WarningsFor(selected, result);
  return result;
}

ImageSet::ImageSet() : image_(std::make_unique<FirmwareImage>()) {}

const ImageSetResult& ImageSet::Load(const fs::path& selected) {
  path_ = selected;
  result_ = LoadImageSet(*image_, selected);
  lastLoadFailed_ = !result_.ok();
  return result_;
}

const ImageSetResult& ImageSet::Fill(const fs::path& source,
                                     const std::function<void(FirmwareImage&)>& fill) {
  path_ = source;
  image_->Reset();
  fill(*image_);
  result_ = ImageSetResult{};
  result_.length = image_->length;
  result_.checksum = ImageChecksum(*image_);
  lastLoadFailed_ = false;
  return result_;
}

}  // namespace tessaline::image
