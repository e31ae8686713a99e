// Connect, Close and Download against the simulated programmer: enable states through a run, a
// whole download, refusals, time limits, removal during a download and closing the window.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>

#include "app/dialog_template.h"
#include "image/chip_model_table.h"
#include "link/sim_programmer.h"
#include "tests/app/window_harness.h"
#include "tests/hex_fixture.h"

namespace tessaline::app {
namespace {

using link::sim::Fault;
using testing::Click;
using testing::RecordingPrompts;
using testing::TextOf;
using testing::WaitFor;

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = std::make_unique<LoaderDialog>(sim, prompts);
    dialog->SetAckTimeout(std::chrono::milliseconds(3000));
  }
  LoaderDialog& d() { return *dialog; }

  // Plugs in a programmer and waits until the window has opened it.
  void PlugIn(link::sim::Options options = {}) {
    path = sim.Plug(std::move(options));
    ASSERT_TRUE(WaitFor([&] { return d().m_programmer != nullptr; }));
  }
  // Loads an image of `length` pattern bytes.
  void Browse(std::uint32_t length) {
    prompts.files.push_back(Q(tessaline::testing::WriteBankSet(dir, "img", length)));
    Click(d(), kIdBrowse);
  }
  void ChooseChip(int index) { d().ControlAs<QComboBox>(kIdChipModel)->setCurrentIndex(index); }
  // Presses a button that starts a command and waits until it has ended.
  void Run(int id, int ms = 10000) {
    Click(d(), id);
    ASSERT_TRUE(WaitFor([&] { return !d().CommandRunning(); }, ms));
  }
  void ConnectLink() {
    Run(kIdConnect);
    ASSERT_EQ(TextOf(d(), kIdConnect), QStringLiteral("关闭"));
  }

  link::sim::SimBackend sim;
  RecordingPrompts prompts;
  std::unique_ptr<LoaderDialog> dialog;
  tessaline::testing::TempDir dir;
  std::string path;
};

// Enabled state of the visible controls that change, and the caption of 1029.
struct StateRow {
  const char* after;
  bool refresh, browse, path, download, connect, progress, lengthAndChecksum, chipLabel;
  const char* caption;
};

void ExpectRow(LoaderDialog& d, const StateRow& row) {
  SCOPED_TRACE(row.after);
  EXPECT_EQ(d.Control(kIdRefresh)->isEnabled(), row.refresh);
  EXPECT_EQ(d.Control(kIdBrowse)->isEnabled(), row.browse);
  EXPECT_EQ(d.Control(kIdHexPath)->isEnabled(), row.path);
  EXPECT_EQ(d.Control(kIdDownload)->isEnabled(), row.download);
  EXPECT_EQ(d.Control(kIdConnect)->isEnabled(), row.connect);
  EXPECT_EQ(d.Control(kIdProgress)->isEnabled(), row.progress);
  for (int id : {kIdImageLength, kIdImageChecksum, kIdLengthLabel, kIdChecksumLabel}) {
    EXPECT_EQ(d.Control(id)->isEnabled(), row.lengthAndChecksum) << id;
  }
  EXPECT_EQ(d.Control(kIdChipLabel)->isEnabled(), row.chipLabel);
  EXPECT_EQ(TextOf(d, kIdConnect), QString::fromUtf8(row.caption));
  // Never disabled.
  for (int id : {kIdExit, kIdDeviceName, kIdChipModel})
    EXPECT_TRUE(d.Control(id)->isEnabled()) << id;
}

TEST_F(CommandTest, EnableStatesThroughARun) {
  //                 after               refresh browse path  download connect progress len/crc chip
  const StateRow rows[] = {
      {"initialisation", true, true, false, false, false, false, false, false, "连接"},
      {"device opened", false, true, false, false, true, true, true, true, "连接"},
      {"connect acknowledged", false, true, false, true, true, true, true, true, "关闭"},
      {"close acknowledged", false, true, false, false, true, true, true, true, "连接"},
      {"device removed", true, true, false, false, false, false, false, false, "连接"},
  };
  ExpectRow(d(), rows[0]);
  PlugIn();
  ExpectRow(d(), rows[1]);
  ConnectLink();
  ExpectRow(d(), rows[2]);
  Run(kIdConnect);
  ExpectRow(d(), rows[3]);
  ConnectLink();  // removed while connected: back to "连接"
  sim.Unplug(path);
  ASSERT_TRUE(WaitFor([&] { return d().m_programmer == nullptr; }));
  ExpectRow(d(), rows[4]);

  EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("脱机下载器已PC断开连接")});
  const link::sim::Received received = sim.ReceivedBy(path);
  EXPECT_EQ(received.connects, 2u);
  EXPECT_EQ(received.closes, 1u);
}

TEST_F(CommandTest, WholeDownloadReachesOneHundredAndDeliversTheFile) {
  PlugIn();
  Browse(1000);
  const int chip = 17;
  ChooseChip(chip);
  ConnectLink();

  std::vector<int> positions;
  bool controlsTookInput = false;
  QObject::connect(d().m_progress, &QProgressBar::valueChanged, [&](int value) {
    positions.push_back(value);
    // While the download runs, the window repaints but its controls take no input.
    controlsTookInput |= d().Control(kIdDownload)->isEnabled() || d().Control(kIdExit)->isEnabled();
  });
  Run(kIdDownload);

  EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("文件下载完成！")});
  EXPECT_EQ(positions, (std::vector<int>{1, 52, 100}));  // empty, after block 1, after block 2
  EXPECT_FALSE(controlsTookInput);
  EXPECT_TRUE(d().Control(kIdDownload)->isEnabled());  // still connected
  EXPECT_EQ(TextOf(d(), kIdConnect), QStringLiteral("关闭"));

  const link::sim::Received received = sim.ReceivedBy(path);
  EXPECT_EQ(received.announcedLength, 1000u);
  EXPECT_EQ(received.chipCode, image::ChipModelTable::At(chip)->deviceCode);
  EXPECT_EQ(received.blockSizes, (std::vector<std::size_t>{512, 489}));
  // The image as loaded, and the byte after it that the last block carries.
  const auto& image = d().m_imageSet.image().bytes;
  ASSERT_EQ(received.image.size(), 1001u);
  EXPECT_TRUE(std::equal(received.image.begin(), received.image.end(), image.begin()));
  for (std::uint32_t a = 0; a < 1000; ++a) {
    ASSERT_EQ(received.image[a], tessaline::testing::PatternByte(a)) << a;
  }
}

TEST_F(CommandTest, DownloadRefusesWithoutFileModelOrGoodImage) {
  PlugIn();
  ConnectLink();
  Run(kIdDownload);  // no file
  ChooseChip(0);
  Run(kIdDownload);  // still no file, whatever the model

  Browse(100);
  ChooseChip(-1);
  Run(kIdDownload);  // no model

  const auto bad = dir.Write("bad.hex", ":0400000001020304F0\r\n");  // wrong checksum
  prompts.files.push_back(Q(bad));
  Click(d(), kIdBrowse);
  ChooseChip(0);  // index 0 is a model like any other
  Run(kIdDownload);

  const QStringList texts = prompts.Texts();
  ASSERT_EQ(texts.size(), 5);
  EXPECT_EQ(texts[0], QStringLiteral("请选择要下载的HEX文件！"));
  EXPECT_EQ(texts[1], QStringLiteral("请选择要下载的HEX文件！"));
  EXPECT_EQ(texts[2], QStringLiteral("请选择芯片型号!!"));
  EXPECT_TRUE(texts[3].startsWith(QStringLiteral("打开的HEX文件有错误！！\n")));  // the Browse
  EXPECT_EQ(texts[4], QStringLiteral("HEX文件有错误，不能下载。请重新选择正确的HEX文件！"));
  EXPECT_EQ(sim.ReceivedBy(path).begins, 0u);  // nothing was sent
}

TEST_F(CommandTest, ValidationMessageComesOnceNotOncePerBlock) {
  PlugIn();
  ChooseChip(3);
  Browse(4000);  // eight blocks; the Browse keeps the chip choice in its member
  ConnectLink();
  testing::SetText(d(), kIdImageLength, QStringLiteral("abc"));
  Run(kIdDownload);
  EXPECT_EQ(prompts.Texts(), (QStringList{QStringLiteral("Please enter a positive integer."),
                                          QStringLiteral("文件下载完成！")}));
  EXPECT_EQ(sim.ReceivedBy(path).blockSizes.size(), 8u);
}

// The programmer stops answering at one step: the command ends at the time limit with a message
// that names the step, and the link must be connected again.
TEST_F(CommandTest, NoAnswerEndsTheCommandAtItsLimitNamingTheStep) {
  struct Case {
    unsigned step;  // 0 connect, 1 begin, 2 header, 3 and on the blocks
    QString names;
  };
  const Case cases[] = {
      {0, QStringLiteral("连接命令")},
      {1, QStringLiteral("下载开始命令")},
      {2, QStringLiteral("文件头命令")},
      {4, QStringLiteral("第 2/3 块（地址 0x00200）")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    link::sim::SimBackend backend;
    RecordingPrompts answers;
    LoaderDialog window(backend, answers);
    window.SetAckTimeout(std::chrono::milliseconds(300));
    link::sim::Options options;
    options.faults.push_back(Fault{.kind = Fault::Kind::NoAnswer, .step = c.step});
    backend.Plug(options);
    ASSERT_TRUE(WaitFor([&] { return window.m_programmer != nullptr; }));
    answers.files.push_back(Q(tessaline::testing::WriteBankSet(dir, "t", 1100)));
    Click(window, kIdBrowse);
    window.ControlAs<QComboBox>(kIdChipModel)->setCurrentIndex(1);

    QElapsedTimer clock;
    clock.start();
    Click(window, kIdConnect);
    ASSERT_TRUE(WaitFor([&] { return !window.CommandRunning(); }));
    if (c.step > 0) {
      Click(window, kIdDownload);
      ASSERT_TRUE(WaitFor([&] { return !window.CommandRunning(); }));
    }
    EXPECT_LT(clock.elapsed(), 2500);

    ASSERT_EQ(answers.messages.size(), 1u);
    const QString text = answers.messages[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("脱机编程器没有应答："))) << text.toStdString();
    EXPECT_TRUE(text.contains(c.names)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("请重新连接脱机编程器后再试。")));
    EXPECT_EQ(TextOf(window, kIdConnect), QStringLiteral("连接"));
    EXPECT_FALSE(window.Control(kIdDownload)->isEnabled());
    EXPECT_TRUE(window.Control(kIdConnect)->isEnabled());  // the programmer is still open
  }
}

TEST_F(CommandTest, RemovalDuringDownloadEndsItAtOnce) {
  link::sim::Options options;
  options.reportDelay = std::chrono::milliseconds(1);  // about 10 ms per block
  PlugIn(options);
  Browse(0x10000);  // 128 blocks
  ChooseChip(5);
  ConnectLink();

  Click(d(), kIdDownload);
  ASSERT_TRUE(WaitFor([&] { return d().m_progress->value() >= 10; }));
  ASSERT_TRUE(d().CommandRunning());
  QElapsedTimer clock;
  clock.start();
  sim.Unplug(path);
  ASSERT_TRUE(WaitFor([&] { return !d().CommandRunning(); }));
  EXPECT_LT(clock.elapsed(), 1000);  // not the 3 s limit

  EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("脱机下载器已PC断开连接")});
  EXPECT_EQ(d().m_programmer, nullptr);
  EXPECT_TRUE(d().Control(kIdRefresh)->isEnabled());
  EXPECT_FALSE(d().Control(kIdDownload)->isEnabled());
  EXPECT_FALSE(d().Control(kIdConnect)->isEnabled());
  EXPECT_EQ(TextOf(d(), kIdConnect), QStringLiteral("连接"));
}

TEST_F(CommandTest, ClosingTheWindowDuringADownloadStopsIt) {
  link::sim::Options options;
  options.reportDelay = std::chrono::milliseconds(1);
  PlugIn(options);
  Browse(0x10000);
  ChooseChip(5);
  ConnectLink();
  Click(d(), kIdDownload);
  ASSERT_TRUE(WaitFor([&] { return d().m_progress->value() >= 5; }));

  QElapsedTimer clock;
  clock.start();
  d().reject();  // the close box and Escape end here too
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_FALSE(d().CommandRunning());
  EXPECT_EQ(d().m_programmer, nullptr);  // receive thread joined, device closed
  QTest::qWait(100);                     // anything still queued for the window is dropped
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_LT(sim.ReceivedBy(path).blockSizes.size(), 128u);
  dialog.reset();
}

}  // namespace
}  // namespace tessaline::app
