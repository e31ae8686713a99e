// The Browse command: loading an image set and showing its path, length and checksum.

#include <gtest/gtest.h>

#include "presenter/operator_texts.h"
#include "tests/presenter/presenter_rig.h"

namespace tessaline::presenter {
namespace {

using tessaline::testing::DataRecord;
using tessaline::testing::kEofRecord;
using testing::PresenterRig;

std::u16string U(const std::filesystem::path& p) {
  const std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}

// The file dialog offers Intel HEX files with the names of their bank siblings (the image set's
// rule: the last character a bank's digit), then every file, in the window's language.
TEST(Browse, TheFileDialogOffersHexFilesAndTheirBankSiblingsThenEveryFile) {
  PresenterRig t({.language = Language::English});
  t.view.Click(kIdBrowse);
  ASSERT_EQ(t.view.fileKinds.size(), 2u);
  EXPECT_EQ(t.view.fileKinds[0].name, u"Intel HEX files");
  EXPECT_EQ(t.view.fileKinds[0].patterns,
            (std::vector<std::u16string>{u"*.hex", u"*.he1", u"*.he2", u"*.he3", u"*.ihx", u"*.ih1",
                                         u"*.ih2", u"*.ih3"}));
  EXPECT_EQ(t.view.fileKinds[1].name, u"All files");
  EXPECT_EQ(t.view.fileKinds[1].patterns, std::vector<std::u16string>{u"*"});
  EXPECT_EQ(HexFileKinds(Catalogue(Language::Chinese))[0].name, u"Intel HEX 文件");
}

TEST(Browse, GoodFileShowsPathLengthAndChecksum) {
  PresenterRig t;
  // Nine bytes "123456789": CRC-16/KERMIT 0x2189 = 8585.
  const auto file =
      t.dir.Write("nine.hex", DataRecord(0, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}) +
                                  std::string(kEofRecord));
  t.Browse(file);
  EXPECT_TRUE(t.view.messages.empty());
  EXPECT_EQ(t.view.GetText(kIdHexPath), U(file));
  EXPECT_EQ(t.view.GetText(kIdImageLength), u"9");
  EXPECT_EQ(t.view.GetText(kIdImageChecksum), u"8585");

  // A bank set above 64 KiB: the length runs to the end of the last sibling.
  const auto set = tessaline::testing::WriteBankSet(t.dir, "big", 0x12000);
  t.Browse(set);
  EXPECT_EQ(t.view.GetText(kIdHexPath), U(set));
  EXPECT_EQ(t.view.GetText(kIdImageLength), u"73728");
  const auto crc = tessaline::testing::BitwiseCrc16Kermit(
      std::span(t.p().imageSet().image().bytes.data(), 0x12000));
  EXPECT_EQ(t.view.GetText(kIdImageChecksum), testing::Utf16(std::to_string(crc)));
}

TEST(Browse, FaultyFileTellsWhereAndClearsTheLengthAndChecksumOfTheFileBefore) {
  for (const Language language : {Language::Chinese, Language::English}) {
    PresenterRig t({.language = language});
    const auto good =
        t.dir.Write("good.hex", DataRecord(0, {1, 2, 3, 4}) + std::string(kEofRecord));
    t.Browse(good);
    ASSERT_EQ(t.view.GetText(kIdImageLength), u"4");

    std::string text = DataRecord(0, {1, 2});
    text += tessaline::testing::HexRecord(0, 2, std::vector<std::uint8_t>{3}, 0x00);  // wrong sum
    const auto bad = t.dir.Write("bad.hex", text + std::string(kEofRecord));
    t.Browse(bad);

    ASSERT_EQ(t.view.messages.size(), 1u);
    const std::u16string expected =
        language == Language::Chinese
            ? u"打开的HEX文件有错误！！\n" + U(bad) +
                  u" 第 2 行：校验和错误（应为 0xFA，实为 0x00）"
            : u"The opened HEX file has errors!\n" + U(bad) +
                  u", line 2: checksum mismatch (expected 0xFA, found 0x00)";
    EXPECT_EQ(t.view.messages[0].text, expected);
    EXPECT_EQ(t.view.messages[0].icon, MessageIcon::None);
    // The new path, and no length or checksum that belongs to another file beside it.
    EXPECT_EQ(t.view.GetText(kIdHexPath), U(bad));
    EXPECT_EQ(t.view.GetText(kIdImageLength), u"");
    EXPECT_EQ(t.view.GetText(kIdImageChecksum), u"");

    // A file that cannot be opened says so, with the system's reason.
    t.view.messages.clear();
    t.Browse(t.dir.path() / "missing.hex");
    ASSERT_EQ(t.view.messages.size(), 1u);
    EXPECT_NE(t.view.messages[0].text.find(language == Language::Chinese ? u"无法打开"
                                                                         : u"cannot be opened"),
              std::u16string::npos);

    // The next good file shows its numbers again.
    t.Browse(good);
    EXPECT_EQ(t.view.GetText(kIdImageLength), u"4");
  }
}

// A set that loads by the rules but does not look like what was meant: the window says what was
// left out, or why the choice looks wrong, and still shows what was loaded.
TEST(Browse, SetThatLooksWrongIsLoadedWithAWarning) {
  for (const Language language : {Language::Chinese, Language::English}) {
    PresenterRig t({.language = language});
    const auto first = tessaline::testing::WriteBankSet(t.dir, "x", 0x18100);  // x.hex to x.he3
    const auto he2 = t.dir.path() / "x.he2";
    const auto he3 = t.dir.path() / "x.he3";
    t.Browse(he2);
    ASSERT_EQ(t.view.messages.size(), 1u);
    EXPECT_EQ(
        t.view.messages[0].text,
        language == Language::Chinese
            ? u"注意：所选文件“" + U(he2) +
                  u"”看起来是分页文件组中的第 2 个分页文件，却被当作文件组的第一个文件读入，"
                  u"其后的分页文件也随之读入。请选择文件组的第一个文件（文件名最后一个字符不是 "
                  u"1、2、3 的那个）。"
            : u"Note: the chosen file “" + U(he2) +
                  u"” looks like bank file 2 of a set, yet it was loaded as the set's first "
                  u"file, with the bank files after it. Choose the set's first file (the one "
                  u"whose name does not end in 1, 2 or 3).");
    EXPECT_NE(t.view.GetText(kIdImageLength), u"");  // loaded all the same

    t.view.messages.clear();
    std::filesystem::remove(t.dir.path() / "x.he1");
    t.Browse(first);
    const std::u16string missing = U(t.dir.path() / "x.he1");
    EXPECT_EQ(t.view.Texts(),
              std::vector<std::u16string>{
                  language == Language::Chinese
                      ? u"注意：分页文件“" + U(he2) + u"”存在，但没有读入：文件组在缺少的“" +
                            missing + u"”处结束。\n注意：分页文件“" + U(he3) +
                            u"”存在，但没有读入：文件组在缺少的“" + missing + u"”处结束。"
                      : u"Note: the bank file “" + U(he2) +
                            u"” exists but was not loaded: the set ends at the missing “" +
                            missing + u"”.\nNote: the bank file “" + U(he3) +
                            u"” exists but was not loaded: the set ends at the missing “" +
                            missing + u"”."});
    EXPECT_EQ(t.view.GetText(kIdImageLength), u"32768");  // x.hex alone
  }
}

TEST(Browse, CancelChangesNothing) {
  PresenterRig t;
  t.view.ChooseItem(kIdChipModel, 7);  // chosen, not yet read by an exchange
  t.view.files.push_back(std::nullopt);
  t.view.Click(kIdBrowse);
  EXPECT_EQ(t.view.fileDialogs, 1);
  EXPECT_TRUE(t.view.messages.empty());
  EXPECT_TRUE(t.view.GetText(kIdHexPath).empty());
  EXPECT_EQ(t.p().chipIndex(), -1);
}

TEST(Browse, ChipChoiceSurvivesABrowse) {
  PresenterRig t;
  t.view.ChooseItem(kIdChipModel, 42);
  t.Browse(t.dir.Write("a.hex", DataRecord(0, {9}) + std::string(kEofRecord)));
  EXPECT_EQ(t.view.GetSelection(kIdChipModel), 42);
  EXPECT_EQ(t.p().chipIndex(), 42);
}

}  // namespace
}  // namespace tessaline::presenter
