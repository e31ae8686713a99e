/*
 * Pins down how Intel HEX text becomes bytes and a length in a FirmwareImage, and how failures are
 * reported. Most tests pass text straight to LoadHexText on a fresh image; the last ones go
 * through LoadHexFile to cover reading in chunks and errors from the operating system. The image
 * carries state from one load to the next: bankOffset shifts where records land, and length keeps
 * its earlier value until a data record that counts replaces it. A load that succeeds may still
 * carry a cut, the note that it stopped at the load limit.
 */
#include "image/hex_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "image/hex_pair.h"
#include "tests/hex_fixture.h"
#include "tests/platform.h"

namespace tessaline::image {
namespace {

using testing::DataRecord;
using testing::HexRecord;
using testing::kEofRecord;
using testing::TempDir;

// After Reset, bytes that no record has written read 0xFF, and several tests use that to show that
// nothing was stored at an address. The bank offset is set after Reset, so it holds whatever Reset
// does to that field.
FirmwareImage FreshImage(std::uint32_t bankOffset = 0) {
  FirmwareImage image;
  image.Reset();
  image.bankOffset = bankOffset;
  return image;
}

TEST(DecodeHexPair, DigitsOfEitherCaseAndNothingElse) {
  struct Case {
    char first, second;
    std::optional<std::uint8_t> value;
  };
  // The first character is the high half, so 'a' and '5' give 0xA5. One bad character in either
  // place voids the pair. 0xC3 is negative where char is signed and still must not pass for a
  // digit.
  const Case cases[] = {
      {'3', 'A', 0x3A},
      {'3', 'a', 0x3A},
      {'a', '5', 0xA5},
      {'F', 'f', 0xFF},
      {'0', '0', 0x00},
      {'9', '9', 0x99},
      {'0', 'G', std::nullopt},
      {'g', '0', std::nullopt},
      {' ', '1', std::nullopt},
      {'\r', '\n', std::nullopt},
      {':', '0', std::nullopt},
      {'\0', '0', std::nullopt},
      {'0', '\xC3', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeHexPair(c.first, c.second), c.value) << c.first << c.second;
  }
}

TEST(LoadHexText, StoresDataAtBankOffsetAndSetsLength) {
  // Three data bytes for address 0x0100: 03+01+02+0B is 0x11, so the checksum is 0xEF.
  const std::string text = ":0301000002000BEF\r\n:00000001FF\r\n";
  // The address field has only 16 bits and the bank offset is added to it, so the same text lands
  // at 0x100, 0x8100 and 0x10100.
  for (const std::uint32_t offset : {0x0u, 0x8000u, 0x10000u}) {
    FirmwareImage image = FreshImage(offset);
    const HexReadResult r = LoadHexText(image, text, "x.hex");
    ASSERT_TRUE(r.ok()) << offset;
    EXPECT_FALSE(r.cut);
    EXPECT_EQ(image.bytes[offset + 0x100], 0x02);
    EXPECT_EQ(image.bytes[offset + 0x101], 0x00);
    EXPECT_EQ(image.bytes[offset + 0x102], 0x0B);
    // The bytes on either side of the record still hold the 0xFF fill, so nothing spilled over.
    EXPECT_EQ(image.bytes[offset + 0x103], 0xFF);
    EXPECT_EQ(image.bytes[offset + 0xFF], 0xFF);
    // The length is the absolute end, one past the last byte and with the bank offset included:
    // 0x10103 for offset 0x10000.
    EXPECT_EQ(image.length, offset + 0x103);
  }
}

// The length follows data records whose start is not below an earlier start of the same file.
TEST(LoadHexText, LengthRule) {
  const std::vector<std::uint8_t> sixteen(16, 0xA5);
  const std::vector<std::uint8_t> none;
  struct Case {
    const char* what;
    std::string text;
    // lengthBefore plays the part of a length left by an earlier file.
    std::uint32_t lengthBefore, bankOffset, length;
  };
  // In the second case the later record ends at 0x108, past 0x101, but it starts below 0x100 and
  // so does not count. In the end-of-file case the address 0xFFF0 is ignored, and so is the
  // checksum, which would be 0x10 if it were computed.
  const Case cases[] = {
      {"lower record stored but leaves the length",
       DataRecord(0x0100, sixteen) + DataRecord(0x0000, sixteen) + std::string(kEofRecord), 0, 0,
       0x110},
      {"lower record ending beyond does not raise it",
       DataRecord(0x0100, {1}) + DataRecord(0x00F8, sixteen) + std::string(kEofRecord), 0, 0,
       0x101},
      {"equal start: the later record counts",
       DataRecord(0x0200, sixteen) + DataRecord(0x0200, {1, 2}) + std::string(kEofRecord), 0, 0,
       0x202},
      {"empty data record takes part with end = start",
       DataRecord(0x0100, sixteen) + DataRecord(0x0300, none) + std::string(kEofRecord), 0, 0,
       0x300},
      {"each file starts afresh and may lower the length",
       DataRecord(0x0000, sixteen) + std::string(kEofRecord), 0x7FFF, 0, 0x10},
      {"end-of-file record does not count", DataRecord(0x0000, sixteen) + ":00FFF001FF\r\n", 0, 0,
       0x10},
      {"a file without data records leaves the length", std::string(kEofRecord), 0x1234, 0x8000,
       0x1234},
  };
  for (const Case& c : cases) {
    FirmwareImage image = FreshImage(c.bankOffset);
    image.length = c.lengthBefore;
    ASSERT_TRUE(LoadHexText(image, c.text, "x.hex").ok()) << c.what;
    EXPECT_EQ(image.length, c.length) << c.what;
  }
}

TEST(LoadHexText, LowerRecordIsStoredInFull) {
  FirmwareImage image = FreshImage();
  // The second record starts one below the first and covers 0xFF to 0x101. Its low start matters
  // only for the length, so its last byte is stored although it lies just past the length of
  // 0x101.
  const std::string text =
      DataRecord(0x0100, {1}) + DataRecord(0x00FF, {7, 8, 9}) + std::string(kEofRecord);
  ASSERT_TRUE(LoadHexText(image, text, "x.hex").ok());
  EXPECT_EQ(image.bytes[0xFF], 7);
  EXPECT_EQ(image.bytes[0x100], 8);  // overwritten by the later record
  EXPECT_EQ(image.bytes[0x101], 9);
}

TEST(LoadHexText, LoadLimitEndsTheFileWithSuccess) {
  const std::vector<std::uint8_t> sixteen(16, 0x11);
  struct Case {
    std::uint16_t address;
    bool cut;
    std::uint32_t length;
  };
  // With bank offset 0x10000: FBF0 + 16 reaches 0x1FC00; FBEF + 16 ends just below it.
  const Case cases[] = {{0xFBF0, true, 0x1234}, {0xFBEF, false, 0x1FBFF}};
  for (const Case& c : cases) {
    FirmwareImage image = FreshImage(0x10000);
    // When the only record is cut, this earlier length must come through unchanged.
    image.length = 0x1234;
    // Whatever follows a cut record is never read.
    const std::string text =
        DataRecord(c.address, sixteen) + (c.cut ? std::string("garbage") : std::string(kEofRecord));
    const HexReadResult r = LoadHexText(image, text, "x.he3");
    ASSERT_TRUE(r.ok()) << std::hex << c.address;
    EXPECT_EQ(image.length, c.length);
    // A cut record is dropped whole, including the bytes that lie below the limit, so its first
    // address still shows the fill.
    EXPECT_EQ(image.bytes[0x10000 + c.address], c.cut ? 0xFF : 0x11);
    ASSERT_EQ(r.cut.has_value(), c.cut);
    if (c.cut) {
      // Both addresses are absolute and the end is exclusive. The record's last byte would have
      // been 0x1FBFF, so an end equal to the limit is already enough for a cut.
      EXPECT_EQ(*r.cut,
                (LoadLimitCut{.file = "x.he3", .line = 1, .address = 0x1FBF0, .end = 0x1FC00}));
    }
  }
}

TEST(LoadHexText, RecordBelowTheHighestStartMayPassTheLimitArea) {
  // Only records that raise the highest start are held to the limit.
  FirmwareImage image = FreshImage(0x10000);
  // The first record puts the highest start at 0x1FBEF and the length at 0x1FBF0. The second
  // starts one lower and runs to 0x1FCED, past 0x1FC00, yet it is stored to its last byte and
  // leaves the length alone.
  const std::string text = DataRecord(0xFBEF, {1}) +
                           DataRecord(0xFBEE, std::vector<std::uint8_t>(255, 2)) +
                           std::string(kEofRecord);
  ASSERT_TRUE(LoadHexText(image, text, "x.he3").ok());
  EXPECT_EQ(image.length, 0x1FBF0u);
  EXPECT_EQ(image.bytes[0x1FBEE + 254], 2);
}

TEST(LoadHexText, AcceptedLineEnds) {
  const std::vector<std::uint8_t> two = {0xAB, 0xCD};
  struct Case {
    const char* what;
    std::string text;
  };
  // Each text holds AB CD at address 0 and again at 2, so the same checks fit them all. Once the
  // end-of-file record is recognised, neither its checksum nor what follows has to be valid.
  const Case cases[] = {
      {"LF only", DataRecord(0, two, "\n") + DataRecord(2, two, "\n") + ":00000001FF\n"},
      {"mixed", DataRecord(0, two, "\r\n") + DataRecord(2, two, "\n") + std::string(kEofRecord)},
      {"lower-case digits", ":02000000abcd86\r\n:02000200abcd84\n:00000001ff"},
      {"end-of-file record without checksum or line end",
       DataRecord(0, two) + DataRecord(2, two) + ":00000001"},
      {"anything after the end-of-file record",
       DataRecord(0, two) + DataRecord(2, two) + ":00000001FF\r\n\r\nrubbish\x01"},
  };
  for (const Case& c : cases) {
    FirmwareImage image = FreshImage();
    const HexReadResult r = LoadHexText(image, c.text, "x.hex");
    EXPECT_TRUE(r.ok()) << c.what << ": " << (r.error ? HexFaultName(r.error->fault) : "");
    EXPECT_EQ(image.length, 4u) << c.what;
    EXPECT_EQ(image.bytes[3], 0xCD) << c.what;
  }
}

TEST(LoadHexText, FaultsSayWhereAndWhy) {
  const std::string good = DataRecord(0x0000, {1, 2, 3});  // 17 characters + CR LF
  struct Case {
    const char* what;
    std::string text;
    HexError error;  // file is always x.hex
  };
  const auto err = [](HexFault f, std::uint32_t line, std::uint32_t column) {
    return HexError{.file = "x.hex", .fault = f, .line = line, .column = column};
  };
  // Takes the error by value and returns it changed, so a case can add what only some faults
  // carry: the byte found or the record type.
  const auto with = [](HexError e, auto set) {
    set(e);
    return e;
  };
  // Lines and columns count from 1. A bad character is reported at its own place and a record type
  // at its first digit, column 8, after the colon, two length digits and four address digits. Text
  // that ends early is reported one past its last character, so the five characters of ":0300"
  // give column 6. Types 3 and 4 stop the load; skipping a type 4 record would put the data after
  // it at the wrong address.
  const Case cases[] = {
      {"empty file", "", err(HexFault::UnexpectedEof, 1, 1)},
      {"no end-of-file record", good + good, err(HexFault::UnexpectedEof, 3, 1)},
      {"ends inside a record", good + ":0300", err(HexFault::UnexpectedEof, 2, 6)},
      {"ends after the checksum", good + DataRecord(3, {4}, ""),
       err(HexFault::UnexpectedEof, 2, 14)},
      {"ends after CR", good + DataRecord(3, {4}, "\r"), err(HexFault::UnexpectedEof, 2, 15)},
      {"byte-order mark", "\xEF\xBB\xBF" + good + std::string(kEofRecord),
       with(err(HexFault::NoColon, 1, 1), [](HexError& e) { e.found = 0xEF; })},
      {"blank line", good + "\r\n" + std::string(kEofRecord),
       with(err(HexFault::NoColon, 2, 1), [](HexError& e) { e.found = '\r'; })},
      {"letter in data", good + ":0300030001G203F4\r\n",
       with(err(HexFault::BadHexDigit, 2, 12), [](HexError& e) { e.found = 'G'; })},
      {"NUL in address", good + std::string(":03") + '\0' + "00300010203F4\r\n",
       with(err(HexFault::BadHexDigit, 2, 4), [](HexError& e) { e.found = 0; })},
      {"blank before the colon", " :00000001FF",
       with(err(HexFault::NoColon, 1, 1), [](HexError& e) { e.found = ' '; })},
      {"space in end-of-file record", good + ":00 00001FF",
       with(err(HexFault::BadHexDigit, 2, 4), [](HexError& e) { e.found = ' '; })},
      {"extended linear address record", ":020000040001F9\r\n" + good,
       with(err(HexFault::UnsupportedRecordType, 1, 8), [](HexError& e) { e.recordType = 4; })},
      {"start segment address record", good + ":0400000300003800C1\r\n",
       with(err(HexFault::UnsupportedRecordType, 2, 8), [](HexError& e) { e.recordType = 3; })},
      {"CR without LF", DataRecord(0, {1}, "\r") + std::string(kEofRecord),
       with(err(HexFault::BadLineEnd, 1, 15), [](HexError& e) { e.found = ':'; })},
      {"blank before the line end", DataRecord(0, {1}, " \r\n") + std::string(kEofRecord),
       with(err(HexFault::BadLineEnd, 1, 14), [](HexError& e) { e.found = ' '; })},
      {"no line end at all", DataRecord(0, {1}, "") + std::string(kEofRecord),
       with(err(HexFault::BadLineEnd, 1, 14), [](HexError& e) { e.found = ':'; })},
  };
  for (const Case& c : cases) {
    FirmwareImage image = FreshImage();
    const HexReadResult r = LoadHexText(image, c.text, "x.hex");
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(*r.error, c.error) << c.what << ": got " << HexFaultName(r.error->fault) << " line "
                                 << r.error->line << " column " << r.error->column;
  }
}

TEST(LoadHexText, ChecksumMismatchNamesLineAndValuesAndKeepsTheRecord) {
  std::string text;
  // Six good records of four bytes fill 0x00 to 0x17, so the faulty one begins at 0x18.
  for (std::uint16_t i = 0; i < 6; ++i) text += DataRecord(i * 4, {1, 2, 3, 4});
  // Line 7: the right checksum is 0x3C, the file says 0x3D.
  const std::uint8_t data[] = {0x10, 0x20, 0x30, 0x48};
  const std::string bad = HexRecord(0x00, 0x0018, data, 0x3D);
  // Checks the fixture first: the wrong checksum must really be in the text, or the rest would
  // prove nothing.
  ASSERT_EQ(bad, ":04001800102030483D\r\n");
  text += bad + std::string(kEofRecord);

  FirmwareImage image = FreshImage();
  const HexReadResult r = LoadHexText(image, text, "x.hex");
  ASSERT_FALSE(r.ok());
  // 04+18+10+20+30+48 is 0xC4, and 0x100 less that is 0x3C. Column 18 is the first checksum digit,
  // after the colon, eight header digits and eight data digits.
  EXPECT_EQ(*r.error, (HexError{.file = "x.hex",
                                .fault = HexFault::ChecksumMismatch,
                                .line = 7,
                                .column = 18,
                                .expected = 0x3C,
                                .found = 0x3D}));
  // What was read before the fault stays, the faulty record included.
  EXPECT_EQ(image.bytes[0x17], 4);
  EXPECT_EQ(image.bytes[0x18], 0x10);
  EXPECT_EQ(image.bytes[0x1B], 0x48);
  // The length counts the faulty record too, 0x18 + 4. The image therefore does not show that the
  // load failed; a caller has to look at the result.
  EXPECT_EQ(image.length, 0x1Cu);
}

TEST(LoadHexFile, ReadsAcrossBufferRefillsAndCountsLines) {
  // About 900 KB of records, so the file is read in many chunks; the last record is faulty.
  TempDir dir;
  std::string text;
  const std::vector<std::uint8_t> sixteen(16, 0x42);
  constexpr int kLines = 20000;
  for (int i = 1; i < kLines; ++i)
    text += DataRecord(static_cast<std::uint16_t>(i % 0x1000 * 16), sixteen);
  // The right checksum is 0xD0: 0x10 plus sixteen times 0x42 is 0x430, and only the low byte 0x30
  // counts.
  text += HexRecord(0x00, 0x0000, sixteen, 0x00);
  FirmwareImage image = FreshImage();
  const HexReadResult r = LoadHexFile(image, dir.Write("big.hex", text));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->fault, HexFault::ChecksumMismatch);
  // A line end lost or counted twice where two chunks meet would shift this number.
  EXPECT_EQ(r.error->line, static_cast<std::uint32_t>(kLines));
  EXPECT_EQ(r.error->file, dir.path() / "big.hex");
}

// Linux lets a directory be opened for reading and fails only on the read, with EISDIR. The loader
// must still report that as CannotOpen, not as ReadError.
TEST(LoadHexFile, CannotOpenGivesTheSystemsReason) {
  TempDir dir;
  struct Case {
    const char* what;
    std::filesystem::path path;
    int osError;
  };
  // Windows has no ENOTDIR for a name below a file: that path does not exist (ENOENT).
  const Case cases[] = {
      {"missing", dir.path() / "none.hex", ENOENT},
      {"directory", dir.path(), EISDIR},
      {"below a file", dir.Write("plain", "") / "x.hex", testing::kOnWindows ? ENOENT : ENOTDIR},
  };
  for (const Case& c : cases) {
    FirmwareImage image = FreshImage();
    // An unlikely earlier length, to show that a file that cannot be opened leaves it as it was.
    image.length = 77;
    const HexReadResult r = LoadHexFile(image, c.path);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(*r.error,
              (HexError{.file = c.path, .fault = HexFault::CannotOpen, .osError = c.osError}))
        << c.what << ": errno " << r.error->osError;
    EXPECT_EQ(image.length, 77u) << c.what;
  }
}

TEST(LoadHexFile, UnreadableFileCannotBeOpened) {
  if (testing::ReadsEveryFile()) GTEST_SKIP() << "root may read any file";
  TempDir dir;
  // A lone end-of-file record loads without error, so a failure here can come only from the
  // missing permission.
  const auto path = dir.Write("locked.hex", kEofRecord);
  const auto locked = testing::MakeUnreadable(path);
  FirmwareImage image = FreshImage();
  const HexReadResult r = LoadHexFile(image, path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->fault, HexFault::CannotOpen);
  EXPECT_EQ(r.error->osError, EACCES);
}

TEST(LoadHexFile, ReadErrorAfterOpeningIsAFailure) {
  // Linux: /proc/self/mem opens, but reading its first page fails with EIO.
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  FirmwareImage image = FreshImage();
  const HexReadResult r = LoadHexFile(image, "/proc/self/mem");
  ASSERT_FALSE(r.ok());
  // A failed read must not pass for the end of the text, which would be reported as UnexpectedEof.
  EXPECT_EQ(r.error->fault, HexFault::ReadError);
  // Nothing was read before the failure, so the position is still the first line. The error number
  // is only required to be present, not to have a certain value.
  EXPECT_EQ(r.error->line, 1u);
  EXPECT_NE(r.error->osError, 0);
}

}  // namespace
}  // namespace tessaline::image
