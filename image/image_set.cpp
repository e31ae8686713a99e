#include "image/image_set.h"

#include <cerrno>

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

fs::path BankSiblingPath(const fs::path& selected, int bank) {
  fs::path::string_type name = selected.native();
  if (!name.empty()) name.back() = static_cast<fs::path::value_type>('0' + bank);
  return fs::path(std::move(name));
}

ImageSetResult LoadImageSet(FirmwareImage& image, const fs::path& selected) {
  image.Reset();
  ImageSetResult result;
  for (int bank = 0; bank < kBankFiles; ++bank) {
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
  return result;
}

ImageSet::ImageSet() : image_(std::make_unique<FirmwareImage>()) {}

const ImageSetResult& ImageSet::Load(const fs::path& selected) {
  path_ = selected;
  result_ = LoadImageSet(*image_, selected);
  lastLoadFailed_ = !result_.ok();
  return result_;
}

}  // namespace tessaline::image
