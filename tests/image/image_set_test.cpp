/*
 * Writes small HEX files into a temporary directory, loads them through LoadImageSet or ImageSet,
 * and compares the resulting image and report with values worked out beforehand. A load begins at
 * the selected file and goes on to names whose last character is 1, 2 and 3, adding one
 * FileAttempt per file tried and stopping at a missing or faulty one. Length, checksum, cuts,
 * warnings and error come back in one ImageSetResult, while the bytes go into the FirmwareImage
 * passed in. ImageSet keeps the image and the last result between loads, so its test depends on
 * the order of its calls.
 */
#include "image/image_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "image/image_checksum.h"
#include "tests/hex_fixture.h"
#include "tests/platform.h"

namespace tessaline::image {
namespace {

using testing::DataRecord;
using testing::HexRecord;
using testing::kEofRecord;
using testing::PatternByte;
using testing::PatternRecords;
using testing::TempDir;
using testing::WriteBankSet;

// Keeps the order in which files were tried, so one vector comparison checks how far the chain
// went as well as what happened to each file.
std::vector<FileOutcome> Outcomes(const ImageSetResult& r) {
  std::vector<FileOutcome> out;
  for (const FileAttempt& f : r.files) out.push_back(f.outcome);
  return out;
}

// The digit replaces the last character of the whole path, whatever it is: "firmware" has no
// extension and still becomes "firmwar2", and a ".hex" inside a directory name is left alone.
TEST(BankSiblingPath, ReplacesTheLastCharacterOnly) {
  struct Case {
    std::string selected, sibling2;
  };
  const Case cases[] = {
      {"x.hex", "x.he2"},
      {"/tmp/dir.hex/fw.ihx", "/tmp/dir.hex/fw.ih2"},
      {"firmware", "firmwar2"},
      {"x.he1", "x.he2"},
  };
  for (const Case& c : cases) EXPECT_EQ(BankSiblingPath(c.selected, 2), c.sibling2);
}

TEST(LoadImageSet, FollowsTheSiblingChainUntilAFileIsMissing) {
  using enum FileOutcome;
  struct Case {
    const char* what;
    std::vector<std::string> present;  // besides x.hex
    std::vector<FileOutcome> outcomes;
    std::uint32_t length;
  };
  // A gap ends the chain even when later files exist. With x.he1 absent, x.he2 and x.he3 are not
  // attempted and the length stays at the 0x8000 bytes of x.hex.
  const Case cases[] = {
      {"only x.hex", {}, {Read, Missing}, 0x8000},
      {"all four", {".he1", ".he2", ".he3"}, {Read, Read, Read, Read}, 0x1FB00},
      {"x.he1 missing, x.he2 never read", {".he2", ".he3"}, {Read, Missing}, 0x8000},
      {"x.he3 missing", {".he1", ".he2"}, {Read, Read, Read, Missing}, 0x18000},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps files of an earlier case from filling a gap that this
    // one needs.
    TempDir dir;
    for (const testing::BankFile& f : testing::kBankFiles) {
      const bool wanted = f.suffix == ".hex" || std::find(c.present.begin(), c.present.end(),
                                                          f.suffix) != c.present.end();
      if (wanted) {
        // The end is capped at 0x1FB00, which is a multiple of the 64-byte record size and lies
        // below the length of 0x1FBF0 at which a full set is cut. The "all four" case therefore
        // ends in Read and not in CutAtLoadLimit.
        dir.Write("x" + std::string(f.suffix),
                  PatternRecords(f.from, std::min(f.to, 0x1FB00u), f.offset, 64) +
                      std::string(kEofRecord));
      }
    }
    FirmwareImage image;
    const ImageSetResult r = LoadImageSet(image, dir.path() / "x.hex");
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(Outcomes(r), c.outcomes) << c.what;
    EXPECT_EQ(r.length, c.length) << c.what;
    EXPECT_EQ(image.length, c.length) << c.what;
    // The position in the list is also the bank number: entry 0 keeps the selected path unchanged,
    // and entry i has the sibling name with digit i. A missing file still has its path and offset
    // reported.
    for (std::size_t i = 0; i < r.files.size(); ++i) {
      EXPECT_EQ(r.files[i].bankOffset, kBankOffsets[i]) << c.what;
      EXPECT_EQ(r.files[i].path, i == 0
                                     ? dir.path() / "x.hex"
                                     : BankSiblingPath(dir.path() / "x.hex", static_cast<int>(i)));
    }
    // Bytes of files never read stay at the fill value.
    EXPECT_EQ(image.bytes[0x10000], r.files.size() > 2 ? PatternByte(0x10000) : 0xFF) << c.what;
  }
}

// A full set of 16-byte records over 0x00000-0x1FBFF: the last record reaches the load limit.
TEST(LoadImageSet, MaximumBankSetStopsAtTheLoadLimit) {
  TempDir dir;
  const auto path = WriteBankSet(dir, "x", 0x1FC00);
  FirmwareImage image;
  const ImageSetResult r = LoadImageSet(image, path);
  ASSERT_TRUE(r.ok());
  using enum FileOutcome;
  // Reaching the limit is an outcome of its own and not a fault, so the load as a whole is still
  // ok.
  EXPECT_EQ(Outcomes(r), (std::vector{Read, Read, Read, CutAtLoadLimit}));
  EXPECT_EQ(r.length, 130032u);
  ASSERT_EQ(r.cuts().size(), 1u);
  EXPECT_EQ(
      r.cuts()[0],
      (LoadLimitCut{
          .file = dir.path() / "x.he3", .line = 0x7C00 / 16, .address = 0x1FBF0, .end = 0x1FC00}));
  std::vector<std::uint8_t> expected(130032);
  for (std::uint32_t a = 0; a < expected.size(); ++a) expected[a] = PatternByte(a);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.bytes.begin()));
  // Everything from the cut onwards must still hold the fill value, which shows that the cut
  // record was dropped whole and not stored in part.
  EXPECT_TRUE(std::all_of(image.bytes.begin() + 130032, image.bytes.end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
  // The checksum covers the loaded length and not the fill after it. The expected value comes from
  // a separate bit-by-bit routine, so a mistake in the production code can't hide in both.
  EXPECT_EQ(r.checksum, testing::BitwiseCrc16Kermit(expected));
  // The image keeps the offset of the last file read, here x.he3.
  EXPECT_EQ(image.bankOffset, 0x10000u);
}

TEST(LoadImageSet, FaultySiblingFailsTheLoad) {
  TempDir dir;
  const auto path = dir.Write("x.hex", PatternRecords(0, 0x8000, 0) + std::string(kEofRecord));
  dir.Write("x.he1", PatternRecords(0x8000, 0x10000, 0) + std::string(kEofRecord));
  const std::uint8_t data[] = {1, 2, 3, 4};
  dir.Write("x.he2", PatternRecords(0x10000, 0x10100, 0x8000) + HexRecord(0, 0x8100, data, 0) +
                         std::string(kEofRecord));
  dir.Write("x.he3", PatternRecords(0x18000, 0x18100, 0x10000) + std::string(kEofRecord));

  FirmwareImage image;
  const ImageSetResult r = LoadImageSet(image, path);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.failure(), Failure::Image);
  using enum FileOutcome;
  EXPECT_EQ(Outcomes(r), (std::vector{Read, Read, Faulty}));  // x.he3 not tried
  ASSERT_NE(r.error(), nullptr);
  EXPECT_EQ(r.error()->file, dir.path() / "x.he2");
  EXPECT_EQ(r.error()->fault, HexFault::ChecksumMismatch);
  EXPECT_EQ(r.error()->line, 17u);
  // A failed load reports 0 as checksum, although two files had been read completely by then.
  EXPECT_EQ(r.checksum, 0);
}

TEST(LoadImageSet, SiblingThatExistsButCannotBeReadIsAFault) {
  TempDir dir;
  const auto path = dir.Write("x.hex", DataRecord(0, {1}) + std::string(kEofRecord));
  // A directory of that name exists, so the chain must not take it for a missing file and end
  // quietly with a short image.
  std::filesystem::create_directory(dir.path() / "x.he1");
  FirmwareImage image;
  const ImageSetResult r = LoadImageSet(image, path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.files.back().outcome, FileOutcome::Faulty);
  EXPECT_EQ(r.error()->fault, HexFault::CannotOpen);
  EXPECT_EQ(r.error()->osError, EISDIR);
}

// The same absence that ends the chain normally for a sibling is an error for the file the user
// selected, since nothing would be loaded at all.
TEST(LoadImageSet, MissingSelectedFileIsAFaultNotTheEndOfAChain) {
  TempDir dir;
  FirmwareImage image;
  const ImageSetResult r = LoadImageSet(image, dir.path() / "x.hex");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(Outcomes(r), std::vector{FileOutcome::Faulty});
  EXPECT_EQ(r.error()->osError, ENOENT);
}

// The rules stay; a choice that looks wrong, or files the chain left out, are warned of.
TEST(LoadImageSet, WarnsOfChoicesThatLookWrong) {
  using enum SetWarningKind;
  struct Case {
    const char* what;
    std::vector<std::string> present;
    std::string selected;
    std::vector<std::pair<SetWarningKind, std::string>> warnings;  // kind, file
  };
  // Each file left out gets a warning of its own, in bank order. A trailing digit is not enough to
  // raise one: fw_v2 has no companions, so it passes as an ordinary name.
  const Case cases[] = {
      {"a whole set", {"x.hex", "x.he1", "x.he2"}, "x.hex", {}},
      {"x.he1 missing",
       {"x.hex", "x.he2", "x.he3"},
       "x.hex",
       {{SiblingNotLoaded, "x.he2"}, {SiblingNotLoaded, "x.he3"}}},
      {"a sibling chosen", {"x.hex", "x.he1", "x.he2"}, "x.he2", {{SelectedIsSibling, "x.he2"}}},
      {"a name ending in 2 without a set", {"fw_v2"}, "fw_v2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& name : c.present) {
      dir.Write(name, DataRecord(0, {1}) + std::string(kEofRecord));
    }
    FirmwareImage image;
    const ImageSetResult r = LoadImageSet(image, dir.path() / c.selected);
    // Warnings leave the result ok, so a caller has to look at them separately.
    ASSERT_TRUE(r.ok());
    std::vector<std::pair<SetWarningKind, std::string>> warnings;
    for (const SetWarning& w : r.warnings) {
      warnings.emplace_back(w.kind, w.path.filename().string());
      // The missing member names the gap that ended the chain, not the file that was left out. The
      // one case that gives this warning has its gap at x.he1.
      if (w.kind == SiblingNotLoaded) {
        EXPECT_EQ(w.missing, dir.path() / "x.he1");
      }
      if (w.kind == SelectedIsSibling) {
        EXPECT_EQ(w.bank, 2);
      }
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

// A chosen file whose name ends in 1, 2 or 3 looks like a bank file of a set as soon as another
// file of that set exists: its first file (x.hex, with any gaps between them) or another bank
// file. Names that end in other digits, or belong to another set, are no such file.
TEST(LoadImageSet, WarnsOfABankFileChosenWhateverFilesOfItsSetExist) {
  struct Case {
    std::vector<std::string> present;  // besides the chosen file
    std::string selected;
    bool warns;
  };
  // Companions are found by exchanging the last character, so the first file may be fw.ihx as well
  // as x.hex. The names x.hexx and x.h differ in length from x.he2 and do not count.
  const Case cases[] = {
      {{"x.hex"}, "x.he1", true},
      {{"x.hex"}, "x.he2", true},
      {{"x.hex"}, "x.he3", true},
      {{"x.hex", "x.he1"}, "x.he2", true},
      {{"x.hex", "x.he1", "x.he2"}, "x.he3", true},
      {{"x.hex", "x.he3"}, "x.he1", true},
      {{"x.he1"}, "x.he3", true},
      {{"x.he3"}, "x.he2", true},
      {{"fw.ihx"}, "fw.ih2", true},
      {{}, "x.he1", false},
      {{}, "x.he2", false},
      {{"x.he0", "x.he5"}, "x.he2", false},
      {{"y.hex", "x.hexx", "x.h"}, "x.he2", false},
  };
  for (const Case& c : cases) {
    std::string trace = c.selected + " beside";
    for (const std::string& name : c.present) trace += " " + name;
    SCOPED_TRACE(trace);
    TempDir dir;
    for (const std::string& name : c.present) {
      dir.Write(name, DataRecord(0, {1}) + std::string(kEofRecord));
    }
    const auto selected = dir.Write(c.selected, DataRecord(0, {2}) + std::string(kEofRecord));
    FirmwareImage image;
    const ImageSetResult r = LoadImageSet(image, selected);
    ASSERT_TRUE(r.ok());
    // Searches for the one kind under test, so other warnings in the list do not disturb the
    // result.
    const auto warning = std::find_if(
        r.warnings.begin(), r.warnings.end(),
        [](const SetWarning& w) { return w.kind == SetWarningKind::SelectedIsSibling; });
    EXPECT_EQ(warning != r.warnings.end(), c.warns);
    // EXPECT_EQ does not stop the test, so the iterator is checked again before it is
    // dereferenced.
    if (c.warns && warning != r.warnings.end()) {
      EXPECT_EQ(warning->path, selected);
      EXPECT_EQ(warning->bank, c.selected.back() - '0');
    }
  }
}

// A FIFO would block the open until a writer came: it is refused before it is opened, as the
// selected file or as a sibling. Windows has no FIFOs in folders; there a device's name (NUL)
// names the device in every folder, and reading it is no better.
TEST(LoadImageSet, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  dir.Write("x.hex", DataRecord(0, {1}) + std::string(kEofRecord));
  struct Case {
    const char* selected;
    const char* refused;
  };
  // The Windows case needs no file on disk. Elsewhere the list is replaced by two cases: one where
  // x.hex is read and its sibling refused, and one where the selected file itself is refused.
  std::vector<Case> cases = {{"NUL", "NUL"}};
  if (!testing::kOnWindows) {
    ASSERT_TRUE(testing::MakeFifo(dir.path() / "x.he1"));
    ASSERT_TRUE(testing::MakeFifo(dir.path() / "y.hex"));
    cases = {{"x.hex", "x.he1"}, {"y.hex", "y.hex"}};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    FirmwareImage image;
    const ImageSetResult r = LoadImageSet(image, dir.path() / c.selected);
    // Must be an ASSERT, because the next lines dereference the pointer.
    ASSERT_NE(r.error(), nullptr);
    EXPECT_EQ(r.error()->fault, HexFault::NotRegularFile);
    EXPECT_EQ(r.error()->file.filename(), c.refused);
  }
}

// The length follows the last file read and is not the highest address seen. x.hex sets it to
// 0x8000, then x.he1, whose records start at 0 again, brings it down to 0x100. The checksum
// shrinks with it, while the higher bytes stay in the image.
TEST(LoadImageSet, LowerSiblingLowersTheLength) {
  TempDir dir;
  const auto path = dir.Write("x.hex", PatternRecords(0, 0x8000, 0) + std::string(kEofRecord));
  dir.Write("x.he1", PatternRecords(0, 0x100, 0) + std::string(kEofRecord));
  FirmwareImage image;
  const ImageSetResult r = LoadImageSet(image, path);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.length, 0x100u);
  EXPECT_EQ(image.bytes[0x7FFF], PatternByte(0x7FFF));  // still in the image
  EXPECT_EQ(r.checksum, Crc16Kermit(std::span(image.bytes).first(0x100)));
}

TEST(ImageSet, EachLoadReplacesTheImageAndRemembersAFailure) {
  TempDir dir;
  const auto big = dir.Write("big.hex", PatternRecords(0, 0x2000, 0) + std::string(kEofRecord));
  const auto small = dir.Write("small.hex", DataRecord(0x10, {0xAB}) + std::string(kEofRecord));
  // One good record followed by a broken one: the byte at 0x20 is stored before the reader meets
  // the fault.
  const auto bad = dir.Write("bad.hex", DataRecord(0x20, {0xCD}) + ":000000");

  ImageSet set;
  // Before the first load the set is neither ready nor failed, so a caller can tell "nothing
  // loaded" from "load failed".
  EXPECT_FALSE(set.ready());
  EXPECT_FALSE(set.lastLoadFailed());
  EXPECT_EQ(set.image().length, 0u);

  ASSERT_TRUE(set.Load(big).ok());
  EXPECT_TRUE(set.ready());
  ASSERT_TRUE(set.Load(small).ok());
  // A single byte at 0x10 gives length 0x11: the length is the end address, so the gap below the
  // byte is counted too.
  EXPECT_EQ(set.image().length, 0x11u);
  EXPECT_EQ(set.image().bytes[0x0F], 0xFF);  // nothing left of the earlier image
  EXPECT_EQ(set.image().bytes[0x10], 0xAB);
  EXPECT_EQ(set.image().bytes[0x1000], 0xFF);

  EXPECT_FALSE(set.Load(bad).ok());
  EXPECT_TRUE(set.lastLoadFailed());
  EXPECT_FALSE(set.ready());
  // The path moves to the file that failed, and the earlier image is not brought back: 0x10 holds
  // the fill value again. The bytes after a failure are a partial image, which is why ready() is
  // false.
  EXPECT_EQ(set.path(), bad);
  EXPECT_EQ(set.image().bytes[0x10], 0xFF);
  EXPECT_EQ(set.image().bytes[0x20], 0xCD);  // what the failed read stored before failing

  ASSERT_TRUE(set.Load(small).ok());
  EXPECT_FALSE(set.lastLoadFailed());
}

TEST(ImageChecksum, Crc16Kermit) {
  FirmwareImage image;
  image.Reset();
  const std::string digits = "123456789";
  std::copy(digits.begin(), digits.end(), image.bytes.begin());
  image.length = 9;
  EXPECT_EQ(ImageChecksum(image), 0x2189);  // 8585 as the window shows it
  image.length = 0;
  EXPECT_EQ(ImageChecksum(image), 0);
  // Every byte value and the fill value, against the bitwise definition, at lengths that end
  // anywhere in a group of eight.
  for (std::size_t i = 0; i < 0x300; ++i)
    image.bytes[i] = PatternByte(static_cast<std::uint32_t>(i));
  // With groups of eight, 7 and 15 leave seven bytes over, 17 leaves one, and 8 and 0x400 leave
  // none. The two largest run past the 0x300 pattern bytes into the fill.
  for (const std::uint32_t length : {1u, 7u, 8u, 15u, 17u, 0x3FFu, 0x400u}) {
    image.length = length;
    EXPECT_EQ(ImageChecksum(image),
              testing::BitwiseCrc16Kermit(std::span(image.bytes).first(length)))
        << length;
  }
}

}  // namespace
}  // namespace tessaline::image
