// The Qt window and its presenter against the simulated programmer: a whole download as the
// operator sees it, the close box during a download, and the window's own words in Chinese.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QProgressBar>
#include <QTranslator>
#include <thread>

#include "sim/sim_backend.h"
#include "tests/app/window_harness.h"
#include "tests/hex_fixture.h"

namespace tessaline::app {
namespace {

using namespace presenter;
using testing::WaitFor;
using testing::Window;

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

class WindowTest : public ::testing::Test {
 protected:
  void Open(link::sim::Options options = {}) {
    w = std::make_unique<Window>(sim);
    w->view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->view));
    path = sim.Plug(std::move(options));
    ASSERT_TRUE(WaitFor([&] { return w->presenter.linkState() == LinkState::Open; }));
  }
  void Prepare(std::uint32_t length) {
    w->prompts.files.push_back(Q(tessaline::testing::WriteBankSet(dir, "img", length)));
    w->Click(kIdBrowse);
    w->ControlAs<QComboBox>(kIdChipModel)->setCurrentIndex(17);
    w->Click(kIdConnect);
    ASSERT_TRUE(WaitFor([&] { return w->presenter.linkState() == LinkState::Connected; }));
  }

  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  std::unique_ptr<Window> w;
  std::string path;
};

TEST_F(WindowTest, WholeDownloadAsTheOperatorSeesIt) {
  Open();
  Prepare(1000);
  EXPECT_EQ(w->TextOf(kIdConnect), QStringLiteral("关闭"));

  std::vector<int> positions;
  bool controlsTookInput = false;
  QObject::connect(w->ControlAs<QProgressBar>(kIdProgress), &QProgressBar::valueChanged,
                   [&](int value) {
                     positions.push_back(value);
                     // While the download runs, the window draws but its controls take no input.
                     controlsTookInput |=
                         w->Control(kIdDownload)->isEnabled() || w->Control(kIdExit)->isEnabled();
                   });
  w->Click(kIdDownload);
  ASSERT_TRUE(WaitFor([&] { return !w->presenter.CommandRunning(); }));

  EXPECT_EQ(w->prompts.Texts(), QStringList{QStringLiteral("文件下载完成！")});
  EXPECT_EQ(positions, (std::vector<int>{52, 100}));  // after block 1, after block 2
  EXPECT_FALSE(controlsTookInput);
  EXPECT_TRUE(w->Control(kIdDownload)->isEnabled());  // the input is back, still connected
  EXPECT_TRUE(w->Control(kIdExit)->isEnabled());
  EXPECT_EQ(sim.ReceivedBy(path).blockSizes.size(), 2u);
}

// The close box while a download runs asks first; stopping ends it cleanly and closes the window.
TEST_F(WindowTest, CloseBoxDuringADownloadAsksAndEscapeIsIgnored) {
  link::sim::Options slow;
  slow.reportDelay = std::chrono::milliseconds(1);
  Open(slow);
  Prepare(0x10000);  // 128 blocks
  w->Click(kIdDownload);
  auto* bar = w->ControlAs<QProgressBar>(kIdProgress);
  ASSERT_TRUE(WaitFor([&] { return bar->value() >= 5; }));

  QTest::keyClick(&w->view, Qt::Key_Escape);
  EXPECT_TRUE(w->view.isVisible());
  EXPECT_TRUE(w->presenter.CommandRunning());

  w->prompts.stopAnswers = {false, true};
  EXPECT_FALSE(w->view.close());  // goes on
  EXPECT_TRUE(w->presenter.CommandRunning());
  w->view.close();  // stops
  ASSERT_TRUE(WaitFor([&] { return !w->view.isVisible(); }));
  EXPECT_EQ(w->prompts.questions,
            QStringList(2, QStringLiteral("正在下载文件。要停止下载并退出吗？")));
  EXPECT_TRUE(w->prompts.messages.empty());
  EXPECT_EQ(w->presenter.programmer(), nullptr);
  EXPECT_EQ(sim.ReceivedBy(path).closes, 1u);
  EXPECT_LT(sim.ReceivedBy(path).blockSizes.size(), 128u);
}

// What the presenter's command thread and a timer rely on: calls posted from another thread run
// on the UI thread in order, and a started timer ticks until it is stopped.
TEST(TemplateView, PostedCallsAndTimersReachTheUiThread) {
  struct Ticks final : ViewEvents {
    void OnCommand(int, Notification) override {}
    void OnSysCommand(unsigned) override {}
    void OnEscape() override {}
    void OnCloseBox() override {}
    void OnTimer(int id) override { ticks.push_back(id); }
    std::vector<int> ticks;
  } events;
  testing::RecordingPrompts prompts;
  TemplateView view(Language::Chinese, prompts);
  view.SetEvents(&events);

  std::vector<int> order;
  const auto ui = std::this_thread::get_id();
  bool onUi = true;
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      view.Post([&, i] {
        order.push_back(i);
        onUi &= std::this_thread::get_id() == ui;
      });
    }
  });
  other.join();
  ASSERT_TRUE(WaitFor([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(onUi);

  const int timer = view.StartTimer(std::chrono::milliseconds(5));
  ASSERT_TRUE(WaitFor([&] { return events.ticks.size() >= 2; }));
  view.StopTimer(timer);
  const std::size_t seen = events.ticks.size();
  QTest::qWait(50);
  EXPECT_EQ(events.ticks.size(), seen);
  EXPECT_EQ(events.ticks.front(), timer);
  view.SetEvents(nullptr);
}

// The words that are the window's own (not the presenter's) come from the translation Qt's tools
// build from app/qt/translations.
TEST(Translation, TheWindowsOwnWordsSpeakChinese) {
  EXPECT_EQ(QtOperatorPrompts::StopButtonText(), QStringLiteral("Stop and exit"));
  QTranslator translator;
  ASSERT_TRUE(translator.load(QStringLiteral(":/i18n/tessaline_zh_CN.qm")));
  QCoreApplication::installTranslator(&translator);
  EXPECT_EQ(QtOperatorPrompts::StopButtonText(), QStringLiteral("停止并退出"));
  EXPECT_EQ(QtOperatorPrompts::GoOnButtonText(), QStringLiteral("继续"));
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace tessaline::app
