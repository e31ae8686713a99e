#pragma once
// Loading an image set: the selected HEX file and its bank siblings, into a fresh image.
//
// An image above 64 KiB comes as up to four files named like the selected one with the last
// character of the path replaced: x.hex, then x.he1, x.he2 and x.he3, read with bank offsets
// 0, 0, 0x8000 and 0x10000. The chain goes on while files read successfully and ends at the first
// sibling that does not exist. A sibling that exists but cannot be read, or is faulty, or is not
// a regular file, fails the load just as such a selected file does.
//
// The rules stay as they are, but a choice that looks wrong is told as a warning (SetWarning):
// a selected file that is a bank sibling itself, siblings left out because one before them is
// missing, and a selected path that names an open descriptor (/dev/fd/0), beside which no
// siblings are looked for (its "siblings" would be the process's other descriptors, its own
// output among them).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/failure.h"
#include "image/firmware_image.h"
#include "image/hex_error.h"

namespace tessaline::image {

inline constexpr int kBankFiles = 4;
inline constexpr std::uint32_t kBankOffsets[kBankFiles] = {0, 0, 0x8000, 0x10000};

enum class FileOutcome : std::uint8_t {
  Read,            // read up to its end-of-file record
  Missing,         // a sibling that does not exist: the chain ends here, quietly
  Faulty,          // cannot be read or is not valid: the load fails
  CutAtLoadLimit,  // read up to a record that reaches the load limit; a success
};

struct FileAttempt {
  std::filesystem::path path{};
  std::uint32_t bankOffset = 0;
  FileOutcome outcome = FileOutcome::Read;
  std::optional<HexError> error{};    // Faulty
  std::optional<LoadLimitCut> cut{};  // CutAtLoadLimit
};

enum class SetWarningKind : std::uint8_t {
  // The selected file's name ends in 1, 2 or 3 (x.he2) while another file of its set exists,
  // its first file (x.hex: a name that differs only in a last character that is not a digit)
  // or another bank sibling: it looks like a bank sibling itself, and the set was read from it
  // as if it were the first file.
  SelectedIsSibling,
  // `path` exists but was not loaded: the chain ended before it, at the missing `missing`.
  SiblingNotLoaded,
  // The selected path names an open descriptor (/dev/fd/N, /proc/self/fd/N): no siblings were
  // looked for.
  DescriptorWithoutSiblings,
};

struct SetWarning {
  SetWarningKind kind = SetWarningKind::SelectedIsSibling;
  std::filesystem::path path{};     // the file the warning is about
  std::filesystem::path missing{};  // SiblingNotLoaded: the sibling whose absence ended the set
  int bank = 0;                     // SelectedIsSibling: the bank its name gives it (1 to 3)

  friend bool operator==(const SetWarning&, const SetWarning&) = default;
};

struct ImageSetResult {
  std::vector<FileAttempt> files;  // every file tried, in order
  std::vector<SetWarning> warnings;
  std::uint32_t length = 0;    // the image length after the load
  std::uint16_t checksum = 0;  // ImageChecksum of the image; 0 when the load failed

  bool ok() const { return error() == nullptr; }
  Failure failure() const { return ok() ? Failure::None : Failure::Image; }
  // The fault that failed the load, or nullptr.
  const HexError* error() const;
  // The files that the load limit cut (normally at most one).
  std::vector<LoadLimitCut> cuts() const;
};

// Bank sibling `bank` (1 to 3) of the selected path: its last character replaced by that digit.
std::filesystem::path BankSiblingPath(const std::filesystem::path& selected, int bank);

// Fills the image with 0xFF and loads the set into it. On failure the image holds what was read
// before the fault.
ImageSetResult LoadImageSet(FirmwareImage& image, const std::filesystem::path& selected);

// The image the tool works on, with the path and outcome of the last load. Each load replaces
// the whole image, whatever its outcome; the path is kept even when the load failed, and
// `lastLoadFailed` tells later steps not to use the image.
class ImageSet {
 public:
  ImageSet();

  const ImageSetResult& Load(const std::filesystem::path& selected);
  // An image that comes whole from one file that is not a HEX set (a job: job::Job::FillImage
  // writes it): `fill` writes it into the image. The result lists no files; it holds the image's
  // length and checksum. `source` is kept as the path.
  const ImageSetResult& Fill(const std::filesystem::path& source,
                             const std::function<void(FirmwareImage&)>& fill);

  const FirmwareImage& image() const { return *image_; }
  const std::filesystem::path& path() const { return path_; }
  const ImageSetResult& lastResult() const { return result_; }
  bool lastLoadFailed() const { return lastLoadFailed_; }
  // A set was loaded and the last load succeeded.
  bool ready() const { return !path_.empty() && !lastLoadFailed_; }

 private:
  std::unique_ptr<FirmwareImage> image_;  // 128 KiB: kept off the stack
  std::filesystem::path path_;
  ImageSetResult result_;
  bool lastLoadFailed_ = false;
};

}  // namespace tessaline::image
