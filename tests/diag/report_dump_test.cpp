// The raw and parsed dumps, byte for byte, of histories filled by the real transmit path; the
// files' creation, truncation and failures.

#include "diag/report_dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "diag/hex_text.h"
#include "link/programmer.h"
#include "link/report_history.h"
#include "tests/hex_fixture.h"
#include "tests/link/fake_device.h"
#include "tests/platform.h"

namespace tessaline::diag {
namespace {

// The whole content of a file, byte for byte.
std::string FileBytes(const std::filesystem::path& file) {
  // Binary mode keeps CR LF as it is on disk on every platform. A file that cannot be opened reads
  // as an empty string, just like an empty file, so the tests check that the dump succeeded before
  // they compare contents.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using link::ReportHistory;
using link::testing::FakeConnection;
using link::testing::FakeDevice;
using tessaline::testing::TempDir;

// A programmer over a fake device, for its OUT history.
struct Sender {
  Sender()
      : programmer(std::make_unique<FakeConnection>(std::make_shared<FakeDevice>()),
                   link::DeviceInfo{"fake:0", "S1", "", true}) {}
  link::Programmer programmer;
  const ReportHistory& history() const { return programmer.OutReports(); }
};

// A missing golden file reads as an empty string, which no dump with content can match.
std::string Golden(const char* name) {
  return FileBytes(std::filesystem::path(TESSALINE_DIAG_GOLDEN_DIR) / name);
}

// The raw line of one connect command: id 02, count 01, the payload byte 55 and 58 zeros. The
// whole 61-byte report is shown, unused bytes included, so a line is 61 × 3 characters plus CR LF,
// 185 in all.
std::string ConnectRawLine() {
  std::string line = "02 01 55 ";
  for (int i = 0; i < 58; ++i) line += "00 ";
  return line + "\r\n";
}

TEST(ReportDump, BothFormatsByteForByte) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> payloads;
    std::string raw;
    std::string parsed;
  };
  // The values 0 to 255 run through twice, so each byte value occurs. The parsed dump writes the
  // byte itself after its hex form, so the LF and CR asserted below would be altered by a file
  // opened in text mode on Windows.
  std::vector<std::uint8_t> block(512);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(block[0x0A], 0x0A);
  ASSERT_EQ(block[0x0D], 0x0D);
  // A parsed line is the count, then hex, colon, the raw character and two spaces for each payload
  // byte. The trailer sums the counts and has no line end after it. An empty history therefore
  // gives an empty raw file but still a parsed trailer of zeros.
  const Case cases[] = {
      {"empty history", {}, "", "00000000"},
      {"one connect command", {{0x55}}, ConnectRawLine(), "01 55:U  \r\n00000001"},
      {"one 512-byte block", {block}, Golden("block512_raw.txt"), Golden("block512_parsed.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sender for each case, so that no reports of an earlier case enter the history or the
    // sum.
    Sender sender;
    for (const auto& p : c.payloads) sender.programmer.SendPayload(p);
    TempDir dir;
    ASSERT_TRUE(WriteRawDump(sender.history(), dir.path() / kOutRawDumpName).ok());
    ASSERT_TRUE(WriteParsedDump(sender.history(), dir.path() / kOutParsedDumpName).ok());
    // The names are spelled out here, not taken from the constants used for writing, so a changed
    // constant fails the test.
    EXPECT_EQ(FileBytes(dir.path() / "OUT_ReportOutput.txt"), c.raw);
    EXPECT_EQ(FileBytes(dir.path() / "OUT_ReportOutputParsed.txt"), c.parsed);
  }
}

TEST(ReportDump, HexGroupsAreLowercaseHighNibbleFirst) {
  const std::pair<std::uint8_t, const char*> cases[] = {{0x00, "00"}, {0x09, "09"}, {0x0A, "0a"},
                                                        {0x5F, "5f"}, {0xAB, "ab"}, {0xFF, "ff"}};
  for (const auto& [value, text] : cases) {
    // Room for exactly two characters: ByteToHex must not write a terminating NUL, and the string
    // below is built with an explicit length.
    char hex[2];
    ByteToHex(value, hex);
    EXPECT_EQ(std::string(hex, 2), text) << int{value};
  }
}

TEST(ReportDump, TrailerHasEightDigitsAtLeastAndAllThatTheSumNeeds) {
  // Eight is a minimum width, not a limit: 100'000'000 takes nine digits. 4'294'967'301 is 2^32 +
  // 5, which a 32-bit sum would show as 00000005.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "00000000"},
      {512, "00000512"},
      {99'999'999, "99999999"},
      {100'000'000, "100000000"},
      {4'294'967'301, "4294967301"},  // past 32 bits: no wrap
  };
  for (const auto& [sum, text] : cases) EXPECT_EQ(ParsedTrailer(sum), text);
}

TEST(ReportDump, ParsedDumpSkipsOtherReportsAndNeverReadsPastTheReport) {
  // This record must add neither a line nor its count: the trailer expected below is 255, not 258.
  link::ReportRecord input{};  // an input report: id 1
  input[0] = 1;
  input[1] = 3;
  // Payload bytes lie at indexes 2 to 60, so Z is the last one that may be shown. The X bytes
  // after it are in the record but outside the 61-byte report, and none may appear in the dump.
  link::ReportRecord overlong{};  // a count that claims more bytes than a report holds
  overlong[0] = 2;
  overlong[1] = 0xFF;
  overlong[60] = 'Z';
  overlong[61] = overlong[62] = overlong[63] = 'X';
  const std::vector<link::ReportRecord> history{input, overlong};

  TempDir dir;
  ASSERT_TRUE(WriteParsedDump(history, dir.path() / kOutParsedDumpName).ok());
  const std::string parsed = FileBytes(dir.path() / kOutParsedDumpName);

  std::string expected = "ff ";
  // Indexes 2 to 59 are 58 zero bytes. The NUL is appended as a char because a string literal
  // would end at it. The line stops after 59 bytes, yet the count and the trailer still show the
  // claimed 255.
  for (int i = 2; i < 60; ++i) expected += std::string("00:") + '\0' + "  ";
  expected += "5a:Z  \r\n00000255";
  EXPECT_EQ(parsed, expected);
}

TEST(ReportDump, TruncatesAnEarlierFileAndReportsProgressPerRecord) {
  Sender sender;
  // A report carries at most 58 payload bytes, so 59 bytes make one of 58 and one of 1.
  sender.programmer.SendPayload(std::vector<std::uint8_t>(59, 0x11));  // two reports
  TempDir dir;
  const auto file = dir.path() / kOutRawDumpName;
  // Longer than the two lines about to be written, so leftovers of the old file would show in its
  // size.
  std::ofstream(file) << std::string(1000, 'x');

  std::vector<std::pair<std::size_t, std::size_t>> calls;
  const DumpError result =
      WriteRawDump(sender.history(), file,
                   [&](std::size_t done, std::size_t n) { calls.emplace_back(done, n); });

  ASSERT_TRUE(result.ok());
  EXPECT_EQ(std::filesystem::file_size(file), 2 * kRawLineSize);
  // One call comes before the first record, with 0 done, and one after each record, so two records
  // give three calls and the last has done equal to the total.
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}, {2, 2}}));
}

TEST(ReportDump, OutDumpsGoIntoTheDirectoryUnderTheirFixedNames) {
  Sender sender;
  sender.programmer.SendPayload(std::vector<std::uint8_t>{0x55});
  TempDir dir;
  const auto into = dir.path() / "runs" / "unit-7";  // made as needed
  ASSERT_TRUE(WriteOutDumps(sender.history(), into).ok());
  EXPECT_EQ(FileBytes(into / "OUT_ReportOutput.txt"), ConnectRawLine());
  EXPECT_EQ(FileBytes(into / "OUT_ReportOutputParsed.txt"), "01 55:U  \r\n00000001");
  EXPECT_FALSE(std::filesystem::exists(into / "IN_ReportOutput.txt"));

  // A plain file stands where the directory is needed. The error must name that path, not a dump
  // file inside it.
  const auto notADirectory = dir.Write("plain.txt", "x");
  const DumpError e = WriteOutDumps(sender.history(), notADirectory);
  EXPECT_EQ(e.failure, Failure::Io);
  EXPECT_EQ(e.file, notADirectory);
}

TEST(ReportDump, FailuresNameTheFileAndTheOsReason) {
  TempDir dir;
  const std::vector<link::ReportRecord> empty;
  // Id 2, count 1 and one payload byte; the rest of the record is zero.
  const std::vector<link::ReportRecord> one(1, link::ReportRecord{2, 1, 0x55});
  struct Case {
    const char* name;
    std::filesystem::path file;
    const std::vector<link::ReportRecord>* history;
    bool parsed;
    std::errc reason;
  };
  const std::filesystem::path missing = dir.path() / "no-such-dir" / kInRawDumpName;
  // /dev/full can be opened but refuses each write, so these cases reach errors that come after a
  // successful open. The trailer alone is eight characters, few enough to sit in a stream buffer,
  // so such an error can surface as late as the flush.
  const Case cases[] = {
      // Reported even when there is nothing to write.
      {"missing directory, empty history", missing, &empty, false,
       std::errc::no_such_file_or_directory},
      {"missing directory", missing, &one, true, std::errc::no_such_file_or_directory},
      // Windows refuses to open a folder for writing as it refuses anything it may not write.
      {"a directory in the way", dir.path(), &one, false,
       testing::kOnWindows ? std::errc::permission_denied : std::errc::is_a_directory},
      {"full disk, raw", "/dev/full", &one, false, std::errc::no_space_on_device},
      {"full disk, parsed trailer only", "/dev/full", &empty, true, std::errc::no_space_on_device},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device exists on Linux but not on Windows; where it is absent the case is skipped.
    if (c.file == "/dev/full" && !std::filesystem::exists(c.file)) continue;
    const DumpError e =
        c.parsed ? WriteParsedDump(*c.history, c.file) : WriteRawDump(*c.history, c.file);
    EXPECT_EQ(e.failure, Failure::Io);
    EXPECT_EQ(e.file, c.file);
    EXPECT_EQ(e.reason, std::make_error_code(c.reason));
  }
}

}  // namespace
}  // namespace tessaline::diag
