// The Qt window and its presenter against the simulated programmer: a whole download as the
// operator sees it, the close box during a download, and the window's own words in Chinese.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <thread>

#include "app/qt/window_translations.h"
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

// The keys as an operator presses them: the focus starts on Browse, never on Exit; Enter clicks
// the focused button only and never ends the window; Tab from the chip's field goes on to
// Download; a programmer plugged in takes the focus to Connect. Browse offers Intel HEX files.
TEST_F(WindowTest, EnterAndTabReachExitOnlyWhenTheOperatorMovesThere) {
  w = std::make_unique<Window>(sim);
  w->view.show();
  w->view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w->view));
  EXPECT_EQ(QApplication::focusWidget(), w->Control(kIdBrowse));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(w->prompts.fileDialogs, 1);  // Browse, cancelled
  EXPECT_EQ(w->prompts.filters,
            (QStringList{QStringLiteral("Intel HEX 文件 (*.hex *.he1 *.he2 *.he3 *.ihx *.ih1 "
                                        "*.ih2 *.ih3)"),
                         QStringLiteral("所有文件 (*)")}));
  auto* chip = w->ControlAs<QComboBox>(kIdChipModel);
  chip->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // Download is disabled until the link is connected: Tab goes on to the programmer's name.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w->Control(kIdDeviceName));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(w->view.isVisible());
  EXPECT_FALSE(w->presenter.RunEnded());

  path = sim.Plug();
  ASSERT_TRUE(WaitFor([&] { return w->presenter.linkState() == LinkState::Open; }));
  EXPECT_EQ(QApplication::focusWidget(), w->Control(kIdConnect));
  // Exit, once the operator has moved there, is what Enter presses.
  w->Control(kIdDeviceName)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), w->Control(kIdExit));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(w->presenter.RunEnded());
}

// Prompts as the application has them (real message boxes), with a file chosen in place of the
// file dialog; every box other than the stop question is answered as it opens, and its text kept.
class RealBoxes final : public OperatorPrompts {
 public:
  RealBoxes() {
    QObject::connect(&watch_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box == last_) return;
      last_ = box;
      texts << box->text();
      if (box->button(QMessageBox::Ok)) box->button(QMessageBox::Ok)->click();
    });
    watch_.start(20);
  }
  void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) override {
    real_.ShowMessage(owner, text, icon);
  }
  bool AskToStop(QWidget* owner, const QString& question) override {
    return real_.AskToStop(owner, question);
  }
  void CloseStopQuestion() override { real_.CloseStopQuestion(); }
  bool Ask(QWidget* owner, const QString& q, const QString& yes, const QString& no) override {
    return real_.Ask(owner, q, yes, no);
  }
  std::optional<QString> OpenFile(QWidget*, const QStringList&) override { return file; }

  QString file;
  QStringList texts;

 private:
  QtOperatorPrompts real_;
  QTimer watch_;
  QPointer<QMessageBox> last_;
};

// The close box's question during a download goes when the download ends, unanswered: its
// answer would decide nothing, and the outcome is told.
TEST_F(WindowTest, TheStopQuestionGoesWhenItsDownloadEnds) {
  RealBoxes boxes;
  boxes.file = Q(tessaline::testing::WriteBankSet(dir, "img", 0x4000));  // 32 blocks
  TemplateView view(Language::Chinese, boxes);
  LoaderPresenter presenter(view, sim, {.language = Language::Chinese});
  view.show();
  link::sim::Options slow;
  slow.reportDelay = std::chrono::milliseconds(2);
  path = sim.Plug(slow);
  ASSERT_TRUE(WaitFor([&] { return presenter.linkState() == LinkState::Open; }));
  view.ControlAs<QPushButton>(kIdBrowse)->click();
  view.ControlAs<QComboBox>(kIdChipModel)->setCurrentIndex(17);
  view.ControlAs<QPushButton>(kIdConnect)->click();
  ASSERT_TRUE(WaitFor([&] { return presenter.linkState() == LinkState::Connected; }));
  view.ControlAs<QPushButton>(kIdDownload)->click();
  ASSERT_TRUE(WaitFor([&] { return view.ControlAs<QProgressBar>(kIdProgress)->value() >= 5; }));
  // Should the question stay, the test fails in time rather than hang.
  QTimer::singleShot(10000, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  EXPECT_FALSE(view.close());  // returns once the question has gone
  EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("正在下载文件。要停止下载并退出吗？"),
                                      QStringLiteral("文件下载完成！")}));
  EXPECT_TRUE(view.isVisible());
  EXPECT_FALSE(presenter.RunEnded());
  EXPECT_EQ(sim.ReceivedBy(path).blockSizes.size(), 32u);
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

// Qt's own widgets speak the window's language too, from Qt's translations where the system
// keeps them (qt6-translations-l10n): the buttons of a message box and of a dialog's button box.
TEST(Translation, QtsOwnWidgetsSpeakChineseInTheChineseWindow) {
  const WindowTranslations chinese(Language::Chinese);
  if (!chinese.qtOwn()) GTEST_SKIP() << "qtbase_zh_CN.qm is not installed";
  EXPECT_EQ(QtOperatorPrompts::GoOnButtonText(), QStringLiteral("继续"));
  QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
  {
    const WindowTranslations english(Language::English);
    EXPECT_FALSE(english.qtOwn());
  }
}

}  // namespace
}  // namespace tessaline::app
