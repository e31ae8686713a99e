// The Browse command: loading an image set and showing its path, length and checksum.

#include <gtest/gtest.h>

#include <QComboBox>

#include "app/dialog_template.h"
#include "tests/app/window_harness.h"
#include "tests/hex_fixture.h"

namespace tessaline::app {
namespace {

using testing::NoDevices;
using testing::RecordingPrompts;
using testing::TextOf;

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The tests run without a programmer: NoDevices stands in for the backend. The image set, the
// three edits and the chip list are therefore all that Browse can change here.
class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override { dialog = std::make_unique<LoaderDialog>(backend, prompts); }
  LoaderDialog& d() { return *dialog; }
  // The answer is queued before the click, because the click runs the whole command, and the
  // checks after it follow without a wait.
  void Browse(const QString& answer) {  // empty: the operator cancels
    prompts.files.push_back(answer);
    testing::Click(d(), kIdBrowse);
  }

  NoDevices backend;
  RecordingPrompts prompts;
  std::unique_ptr<LoaderDialog> dialog;
  tessaline::testing::TempDir dir;
};

TEST_F(BrowseTest, GoodFileShowsPathLengthAndChecksum) {
  // Nine bytes "123456789": CRC-16/KERMIT 0x2189 = 8585.
  const auto file = dir.Write(
      "nine.hex", tessaline::testing::DataRecord(0, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}) +
                      std::string(tessaline::testing::kEofRecord));
  Browse(Q(file));
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(TextOf(d(), kIdHexPath), Q(file));
  EXPECT_EQ(TextOf(d(), kIdImageLength), QStringLiteral("9"));
  EXPECT_EQ(TextOf(d(), kIdImageChecksum), QStringLiteral("8585"));

  // A bank set above 64 KiB: the length runs to the end of the last sibling.
  const auto set = tessaline::testing::WriteBankSet(dir, "big", 0x12000);
  // 0x12000 is 65536 + 8192 = 73728 bytes, so a length cut to 16 bits would show 8192 instead.
  Browse(Q(set));
  EXPECT_EQ(TextOf(d(), kIdHexPath), Q(set));
  EXPECT_EQ(TextOf(d(), kIdImageLength), QStringLiteral("73728"));
  // The span stops at the image length because the buffer goes on past it; further bytes would
  // change the CRC.
  EXPECT_EQ(d().m_nImageChecksum, tessaline::testing::BitwiseCrc16Kermit(
                                      std::span(d().m_imageSet.image().bytes.data(), 0x12000)));
}

TEST_F(BrowseTest, FaultyFileTellsWhereAndKeepsTheShownLengthAndChecksum) {
  const auto good = dir.Write("good.hex", tessaline::testing::DataRecord(0, {1, 2, 3, 4}) +
                                              std::string(tessaline::testing::kEofRecord));
  Browse(Q(good));
  // Fixes the starting point: the later check for "4" proves something only if the good file was
  // shown first.
  ASSERT_EQ(TextOf(d(), kIdImageLength), QStringLiteral("4"));
  const QString shownChecksum = TextOf(d(), kIdImageChecksum);

  std::string text = tessaline::testing::DataRecord(0, {1, 2});
  text += tessaline::testing::HexRecord(0, 2, std::vector<std::uint8_t>{3}, 0x00);  // wrong sum
  const auto bad = dir.Write("bad.hex", text + std::string(tessaline::testing::kEofRecord));
  Browse(Q(bad));

  ASSERT_EQ(prompts.messages.size(), 1u);
  const QStringList lines = prompts.messages[0].text.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("打开的HEX文件有错误！！"));
  EXPECT_TRUE(lines[1].startsWith(Q(bad) + QStringLiteral(" 第 2 行："))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("校验和错误"))) << lines[1].toStdString();
  EXPECT_EQ(prompts.messages[0].icon, MessageIcon::None);
  // The path moves on to the faulty file while length and checksum stay with the last good one, so
  // after a failure the edits describe two different files.
  EXPECT_EQ(TextOf(d(), kIdHexPath), Q(bad));
  EXPECT_EQ(TextOf(d(), kIdImageLength), QStringLiteral("4"));
  EXPECT_EQ(TextOf(d(), kIdImageChecksum), shownChecksum);

  // A file that cannot be opened says so, with the system's reason.
  prompts.messages.clear();
  Browse(Q(dir.path() / "missing.hex"));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("无法打开")));
}

TEST_F(BrowseTest, CancelChangesNothing) {
  d().m_nChipIndex = 7;  // not yet shown: a cancelled Browse runs no exchange
  Browse(QString());
  // Shows that the file dialog really opened; otherwise a click without effect would pass the
  // checks below too.
  EXPECT_EQ(prompts.fileDialogs, 1);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(TextOf(d(), kIdHexPath).isEmpty());
  // An exchange toward the controls would have selected entry 7.
  EXPECT_EQ(d().ControlAs<QComboBox>(kIdChipModel)->currentIndex(), -1);
}

TEST_F(BrowseTest, ChipChoiceSurvivesABrowse) {
  auto* chips = d().ControlAs<QComboBox>(kIdChipModel);
  // Chosen in the control after the member started at -1. If Browse wrote its members out without
  // this choice having reached m_nChipIndex, the -1 would clear the selection.
  chips->setCurrentIndex(42);
  const auto file = dir.Write("a.hex", tessaline::testing::DataRecord(0, {9}) +
                                           std::string(tessaline::testing::kEofRecord));
  Browse(Q(file));
  EXPECT_EQ(chips->currentIndex(), 42);
  EXPECT_EQ(d().m_nChipIndex, 42);
}

}  // namespace
}  // namespace tessaline::app
