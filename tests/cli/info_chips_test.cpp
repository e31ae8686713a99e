// tessaline-cli info and chips, run as the user runs them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "cli/exit_codes.h"
#include "tests/cli/run_cli.h"
#include "tests/hex_fixture.h"

namespace tessaline::cli {
namespace {

using testing::CliRun;
using testing::DataRecord;
using testing::HexRecord;
using testing::kEofRecord;
using testing::PatternByte;
using testing::PatternRecords;
using testing::RunCli;
using testing::TempDir;

// Pads to at least four digits, so 0x3D gives "0x003D". The eight bytes hold "0x", five digits and
// the terminator, which is enough for the 16-bit CRC passed here; snprintf would cut a longer
// value short.
std::string Hex4(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

// x.hex, x.he1, x.he2, x.he3 in 16-byte records over 0x00000-0x1FBFF: the last record reaches the
// load limit, so the image is 130032 bytes long.
TEST(CliInfo, MaximumBankSet) {
  TempDir dir;
  // WriteBankSet is asked for 0x1FC00 bytes, 16 more than the image keeps: the record at 0x1FBF0
  // is dropped whole, which leaves 0x1FBF0 = 130032 bytes.
  const auto path = testing::WriteBankSet(dir, "x", 0x1FC00);
  std::vector<std::uint8_t> bytes(130032);
  for (std::uint32_t a = 0; a < bytes.size(); ++a) bytes[a] = PatternByte(a);
  // The expected CRC comes from the test's own pattern bytes, not from the program's output. It
  // covers just the bytes before the cut; with the dropped record included it would not match.
  const std::uint16_t crc = testing::BitwiseCrc16Kermit(bytes);

  const CliRun text = RunCli({"info", path.string()});
  EXPECT_EQ(text.exitCode, kExitOk) << text.err;
  EXPECT_NE(text.out.find("length  0x1FBF0 (130032 bytes)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("crc16   " + Hex4(crc) + " (" + std::to_string(crc) + ")"),
            std::string::npos)
      << text.out;
  const std::string he3 = (dir.path() / "x.he3").string();
  EXPECT_NE(text.out.find(he3 + "  bank offset 0x10000  read up to the load limit"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.err.find("warning: the load limit cut " + he3 +
                          " at line 1984: the record at 0x1FBF0 would end at 0x1FC00"),
            std::string::npos)
      << text.err;

  const CliRun json = RunCli({"info", path.string(), "--json"});
  EXPECT_EQ(json.exitCode, kExitOk);
  // parse takes the whole of stdout as one JSON document and throws on anything extra, so a stray
  // text line in --json mode fails the test here.
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["length"], 130032);
  EXPECT_EQ(j["crc16"], crc);
  // This has to be an ASSERT: j is const, and indexing a const JSON array past its end is
  // undefined, so the loop below may run only when all four entries exist.
  ASSERT_EQ(j["files"].size(), 4u);
  const std::uint32_t offsets[] = {0, 0, 0x8000, 0x10000};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(j["files"][i]["bankOffset"], offsets[i]);
  EXPECT_EQ(j["files"][3]["outcome"], "cut-at-load-limit");
  EXPECT_EQ(j["files"][3]["cut"]["address"], 0x1FBF0);
  EXPECT_EQ(j["warnings"].size(), 1u);
}

TEST(CliInfo, ChecksumErrorNamesTheLine) {
  TempDir dir;
  std::string text = PatternRecords(0, 6 * 16, 0);
  const std::uint8_t data[] = {0x10, 0x20, 0x30, 0x48};
  // The right checksum is the two's complement of the byte sum: 0x04 + 0x00 + 0x60 + 0x00 + 0x10 +
  // 0x20 + 0x30 + 0x48 = 0x10C, low byte 0x0C, so 0xF4.
  text += HexRecord(0x00, 0x0060, data, 0x3D) + std::string(kEofRecord);  // right: 0xF4
  const auto path = dir.Write("x.hex", text).string();

  const CliRun run = RunCli({"info", path});
  EXPECT_EQ(run.exitCode, kExitImage);
  EXPECT_NE(run.err.find("checksum mismatch at line 7 of " + path + " (expected 0xF4, found 0x3D)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("length"), std::string::npos) << "no length after a failed load";

  // The option stands before the file here and after it in MaximumBankSet, so both orders are
  // covered. Even on failure the JSON goes to stdout.
  const CliRun json = RunCli({"info", "--json", path});
  EXPECT_EQ(json.exitCode, kExitImage);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["ok"], false);
  EXPECT_FALSE(j.contains("crc16"));
  EXPECT_EQ(j["error"]["reason"], "checksum-mismatch");
  EXPECT_EQ(j["error"]["line"], 7);
  EXPECT_EQ(j["error"]["expected"], 0xF4);
  EXPECT_EQ(j["error"]["found"], 0x3D);
}

TEST(CliInfo, FaultsSayWhatWhereAndWhatToDo) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    // The path's dot and literal parentheses need escaping. Each pattern must contain DIR, since
    // the replace below throws when it finds none.
    const char* stderrPattern;  // ECMAScript regex; DIR stands for the folder
  };
  const std::string eof(kEofRecord);
  // Columns count from 1 with the colon as column 1: ":0000" ends after column 5, so the end of
  // file is met at column 6. The binary case passes length 6 to keep its two NUL bytes, and splits
  // the literal because "\x7FE" would read the E as another hex digit.
  const Case cases[] = {
      {"missing file", {}, "cannot open DIR/x\\.hex: No such file or directory; check the path"},
      {"faulty sibling",
       {{"x.hex", DataRecord(0, {1}) + eof}, {"x.he1", DataRecord(0x8000, {1}) + ":0000"}},
       "unexpected end of file inside the record at line 2, column 6 of DIR/x\\.he1"},
      {"address record",
       {{"x.hex", ":020000040001F9\r\n" + eof}},
       "unsupported record type 04 \\(extended linear address\\) at line 1 of DIR/x\\.hex: .*bank "
       "files"},
      {"binary file",
       {{"x.hex", std::string("\x7F"
                              "ELF\0\0",
                              6)}},
       "no colon at the start of line 1 of DIR/x\\.hex \\(found 0x7F\\)"},
      {"lowercase x in data",
       {{"x.hex", ":0100000x0\r\n" + eof}},
       "bad hex digit 'x' \\(0x78\\) at line 1, column 9 of DIR/x\\.hex"},
      {"no end-of-file record",
       {{"x.hex", DataRecord(0, {1})}},
       "unexpected end of file at line 2 of DIR/x\\.hex: the end-of-file record"},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one case's files, such as the faulty x.he1, from being
    // picked up as a sibling in the next.
    TempDir dir;
    for (const auto& [name, content] : c.files) dir.Write(name, content);
    const CliRun run = RunCli({"info", (dir.path() / "x.hex").string()});
    EXPECT_EQ(run.exitCode, kExitImage) << c.what;
    std::string pattern = c.stderrPattern;
    pattern.replace(pattern.find("DIR"), 3, dir.path().string());
    // regex_search lets text follow the match, so a pattern may stop early. The dot does not match
    // a line break, so ".*" stays within one line of the message.
    EXPECT_TRUE(std::regex_search(run.err, std::regex("^tessaline-cli: error: " + pattern)))
        << c.what << ": " << run.err;
  }
}

TEST(CliChips, ListsAllModelsWithTheirCodes) {
  const CliRun text = RunCli({"chips"});
  EXPECT_EQ(text.exitCode, kExitOk);
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 146);  // heading + 145
  // The leading line break pins the row to the start of a line, so a change in the column widths
  // fails here. Rows count from 0, which makes 144 the last of 145.
  EXPECT_NE(text.out.find("\n    0  C8051F000    0x00\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n  144  T616-GQ      0xA6\n"), std::string::npos);

  const CliRun json = RunCli({"chips", "--json"});
  EXPECT_EQ(json.exitCode, kExitOk);
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j.size(), 145u);
  EXPECT_EQ(j[104]["model"], "C8051F520IM");
  EXPECT_EQ(j[123]["deviceCode"], 0xB2);
}

TEST(Cli, HelpVersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* inOutput;  // in stdout for 0, in stderr otherwise
  };
  // The row with a.hex and b.hex needs no such files: the surplus argument is refused as a usage
  // error that names it.
  const Case cases[] = {
      {{"--help"}, kExitOk, "\n   3  the HEX file or one of its bank sibling files"},
      {{"info", "--help"}, kExitOk, "--json"},
      {{"chips", "--help"}, kExitOk, "--json"},
      {{"--version"}, kExitOk, "tessaline-cli "},
      {{"info", "--version"}, kExitOk, "tessaline-cli "},
      {{"chips", "--version"}, kExitOk, "tessaline-cli "},
      {{}, kExitUsage, "A subcommand is required"},
      {{"bogus"}, kExitUsage, "unknown verb 'bogus'; the verbs are list, info, chips"},
      {{"info"}, kExitUsage, "FILE is required"},
      {{"info", "a.hex", "b.hex"}, kExitUsage, "b.hex"},
      {{"chips", "--bogus"}, kExitUsage, "--bogus"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    // Empty arguments need their own label, because c.args[0] and back() are undefined on an empty
    // vector.
    const std::string label = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
    EXPECT_EQ(run.exitCode, c.exitCode) << label;
    const std::string& output = c.exitCode == kExitOk ? run.out : run.err;
    EXPECT_NE(output.find(c.inOutput), std::string::npos) << label << ": " << output;
  }
}

}  // namespace
}  // namespace tessaline::cli
