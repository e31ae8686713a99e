#pragma once
// The Intel HEX reader. It accepts the subset that the programmer's images use: data records (00)
// and the end-of-file record (01), no address records (images above 64 KiB come as bank files,
// see image_set.h). Digits may be upper or lower case; a data record ends with CR LF or LF; the
// end-of-file record may end the file without a line end, and nothing after it is read.
//
// Records are stored at record address + image.bankOffset. The image length follows the data
// records whose start is not below any earlier start of the same file: it becomes the end of the
// last such record. A record that would raise it to kLoadLimit or beyond ends the read with
// success; it and the rest of the file are not loaded.
//
// On failure the image keeps what was stored before the fault, including the bytes of a record
// whose checksum turns out wrong.

#include <filesystem>
#include <optional>
#include <string_view>

#include "image/firmware_image.h"
#include "image/hex_error.h"

namespace tessaline::image {

struct HexReadResult {
  std::optional<HexError> error;    // set exactly when the read failed
  std::optional<LoadLimitCut> cut;  // set when the load limit ended the read

  bool ok() const { return !error.has_value(); }
  explicit operator bool() const { return ok(); }
};

// Reads the file at `path` into `image`.
HexReadResult LoadHexFile(FirmwareImage& image, const std::filesystem::path& path);

// Reads HEX text already in memory; `name` is what errors give as the file.
HexReadResult LoadHexText(FirmwareImage& image, std::string_view text,
                          const std::filesystem::path& name);

}  // namespace tessaline::image
