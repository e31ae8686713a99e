// Files and paths a person can hand the image loader that are not ordinary HEX files in ordinary
// folders: a huge file, names with spaces and characters beyond ASCII.

#include <gtest/gtest.h>

#include <string>

#include "image/image_set.h"
#include "tests/hex_fixture.h"
#include "tests/platform.h"

namespace tessaline::image {
namespace {

using testing::kEofRecord;
using testing::PatternRecords;
using testing::TempDir;

// 1 GiB that starts with a MiB of colons (the rest a hole, so the test costs no disk): the first
// record is already wrong, and the loader must say so without reading, or holding, the rest.
TEST(BadInput, HugeFileFailsAtItsFirstRecordWithoutReadingItAll) {
  const auto readBefore = testing::BytesReadSoFar();
  const auto rssBefore = testing::PeakResidentKiB();
  if (!readBefore || !rssBefore) GTEST_SKIP() << "the system does not count bytes read here";
  constexpr long long kHuge = 1LL << 30;
  TempDir dir;
  const auto path = dir.Write("huge.hex", std::string(1 << 20, ':'));
  std::filesystem::resize_file(path, kHuge);

  auto image = std::make_unique<FirmwareImage>();
  const ImageSetResult r = LoadImageSet(*image, path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error()->line, 1u);
  EXPECT_EQ(r.error()->column, 2u);
  EXPECT_EQ(r.error()->fault, HexFault::BadHexDigit);
  EXPECT_LT(*testing::BytesReadSoFar() - *readBefore, 16LL << 20);
  EXPECT_LT(*testing::PeakResidentKiB() - *rssBefore, 64L << 10);
}

// Folders and files named with spaces and with characters beyond ASCII, including a name whose
// last character (the one the bank siblings replace) is itself beyond ASCII: the whole character
// gives way to the bank digit, never just its last byte.
TEST(BadInput, PathsWithSpacesAndCharactersBeyondAscii) {
  struct Case {
    std::string folder, selected;
    std::string siblings[3];
  };
  const Case cases[] = {
      {"my firmware", "blink v1.hex", {"blink v1.he1", "blink v1.he2", "blink v1.he3"}},
      {"固件 目录", "程序 样例.hex", {"程序 样例.he1", "程序 样例.he2", "程序 样例.he3"}},
      {"Überprüfung", "Ärger.ihx", {"Ärger.ih1", "Ärger.ih2", "Ärger.ih3"}},
      {"固件", "程序固件", {"程序固1", "程序固2", "程序固3"}},
      {"ñ", "firmwaré", {"firmwar1", "firmwar2", "firmwar3"}},
      {"emoji", "fw🙂", {"fw1", "fw2", "fw3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    TempDir dir;
    std::filesystem::create_directory(dir.path() / PathFromUtf8(c.folder));
    const std::string eof(kEofRecord);
    dir.Write(c.folder + "/" + c.selected, PatternRecords(0x0000, 0x0100, 0) + eof);
    dir.Write(c.folder + "/" + c.siblings[0], PatternRecords(0x8000, 0x8100, 0) + eof);
    dir.Write(c.folder + "/" + c.siblings[1], PatternRecords(0x10000, 0x10100, 0x8000) + eof);
    dir.Write(c.folder + "/" + c.siblings[2], PatternRecords(0x18000, 0x18100, 0x10000) + eof);

    auto image = std::make_unique<FirmwareImage>();
    const std::filesystem::path folder = dir.path() / PathFromUtf8(c.folder);
    const std::filesystem::path selected = folder / PathFromUtf8(c.selected);
    const ImageSetResult r = LoadImageSet(*image, selected);
    ASSERT_TRUE(r.ok()) << r.error()->file;
    ASSERT_EQ(r.files.size(), 4u);
    EXPECT_EQ(r.files[0].path, selected);
    for (int bank = 1; bank <= 3; ++bank) {
      EXPECT_EQ(r.files[bank].path, folder / PathFromUtf8(c.siblings[bank - 1]));
      EXPECT_EQ(r.files[bank].outcome, FileOutcome::Read);
    }
    EXPECT_EQ(r.length, 0x18100u);
  }
}

}  // namespace
}  // namespace tessaline::image
