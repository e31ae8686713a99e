// The Qt window as built from its template: controls, visibility, geometry, tab order, font, the
// chip list, the captions in both languages, the About box and the keys and the close box, each
// reaching the presenter.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QTimer>

#include "app/qt/dialog_units.h"
#include "tests/app/window_harness.h"

namespace tessaline::app {
namespace {

using namespace presenter;
using testing::NoDevices;
using testing::Window;

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = std::make_unique<Window>(backend);
    w->view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->view));
  }

  NoDevices backend;
  std::unique_ptr<Window> w;
};

TEST_F(LayoutTest, EveryControlOfTheTemplateIsBuiltAndOnlyTheVisibleOnesShow) {
  const DialogTemplate& tmpl = MainWindowTemplate();
  ASSERT_EQ(tmpl.controls.size(), 57u);
  const DialogUnits units = MeasureDialogUnits(w->view.font());
  int visible = 0;
  for (const ControlTemplate& c : tmpl.controls) {
    if (c.id == kIdStatic) continue;
    SCOPED_TRACE(c.id);
    QWidget* control = w->Control(c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->isVisible(), c.visible);
    if (!c.visible) continue;
    ++visible;
    const QRect expected = units.ToPixels(c.x, c.y, c.w, c.h);
    EXPECT_EQ(control->pos(), expected.topLeft());
    EXPECT_EQ(control->width(), expected.width());
    // Every visible control takes the clicks on its middle (the frames lie behind them).
    QWidget* hit = w->view.childAt(control->geometry().center());
    EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
        << "covered by " << hit->metaObject()->className();
  }
  EXPECT_EQ(visible, 14);  // and three frames without an id
  EXPECT_EQ(w->view.size(), units.ToPixels(tmpl.w, tmpl.h));
  EXPECT_FALSE(w->view.windowFlags() &
               (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(w->view.windowIcon().pixmap(32).isNull());  // from the built-in resource
}

// The visible captions, labels and frames of the window in each language.
TEST(Captions, FollowTheWindowsLanguage) {
  struct Case {
    Language language;
    QString title;
    QStringList captions;  // 2, 1000, 1008, 1019, 1029, 1046, 1038, 1041
    QStringList frames;
  };
  const Case cases[] = {
      {Language::Chinese,
       QStringLiteral("Korvanta--脱机编程器下载工具V0.2"),
       {QStringLiteral("退出"), QStringLiteral("刷新"), QStringLiteral("浏览"),
        QStringLiteral("下载"), QStringLiteral("连接"), QStringLiteral("文件长度"),
        QStringLiteral("校 验 和"), QStringLiteral("器件型号")},
       {QStringLiteral("程序下载选项"), QStringLiteral("连接脱机编程器"),
        QStringLiteral("选择要下载的文件")}},
      {Language::English,
       QStringLiteral("Korvanta--Offline Programmer Download Tool V0.2"),
       {QStringLiteral("Exit"), QStringLiteral("Refresh"), QStringLiteral("Browse"),
        QStringLiteral("Download"), QStringLiteral("Connect"), QStringLiteral("Length"),
        QStringLiteral("Checksum"), QStringLiteral("Model")},
       {QStringLiteral("Choose the file to download"),
        QStringLiteral("Connect the offline programmer"), QStringLiteral("Download options")}},
  };
  for (const Case& c : cases) {
    NoDevices backend;
    Window w(backend, c.language);
    w.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.view));
    EXPECT_EQ(w.view.windowTitle(), c.title);
    QStringList captions;
    for (int id : {kIdExit, kIdRefresh, kIdBrowse, kIdDownload, kIdConnect, kIdLengthLabel,
                   kIdChecksumLabel, kIdChipLabel}) {
      QWidget* control = w.Control(id);
      if (auto* label = qobject_cast<QLabel*>(control)) {
        captions << label->text();
        // The caption fits its control.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << id;
      } else {
        captions << w.TextOf(id);
      }
    }
    EXPECT_EQ(captions, c.captions);
    QStringList frames;
    for (auto* box : w.view.findChildren<QGroupBox*>()) {
      if (box->isVisible()) frames << box->title();
    }
    frames.sort();
    EXPECT_EQ(frames, c.frames);
  }
}

TEST_F(LayoutTest, TabOrderIsTemplateOrderOverTheVisibleTabStops) {
  QStringList expected, walked;
  for (const ControlTemplate& c : MainWindowTemplate().controls) {
    if (c.visible && c.tabStop) expected << QString::number(c.id);
  }
  // The edits are disabled until a programmer is open; enable everything to walk the chain.
  for (const ControlTemplate& c : MainWindowTemplate().controls) {
    if (c.id != kIdStatic) w->view.Enable(c.id, true);
  }
  // Walk with the Tab key from the first until the focus comes back to it.
  QWidget* start = w->Control(expected.front().toInt());
  start->setFocus();
  QWidget* at = start;
  for (int step = 0; step < 60; ++step) {
    QWidget* control = at;
    while (control && !control->objectName().startsWith(QStringLiteral("control")))
      control = control->parentWidget();
    walked << (control ? control->objectName().mid(7) : QStringLiteral("?"));
    QTest::keyClick(at, Qt::Key_Tab);
    at = w->view.focusWidget();
    if (at == start) break;
  }
  // 1000, 1029, 1008, 1010, 1031, 1032, 1050, 1019, 1048, 2: from the chip list to Download and
  // the programmer's name, and Exit last.
  EXPECT_EQ(walked, expected);
}

TEST_F(LayoutTest, FontIsTheFirstInstalledCandidateAtNinePoints) {
  const QStringList candidates = FontCandidates(QStringLiteral("宋体"));
  ASSERT_EQ(candidates.front(), QStringLiteral("宋体"));
  const QStringList installed = QFontDatabase::families();
  QString first;
  for (const QString& c : candidates) {
    if (installed.contains(c, Qt::CaseInsensitive)) {
      first = c;
      break;
    }
  }
  if (first.isEmpty()) GTEST_SKIP() << "no CJK font installed (scripts/bootstrap installs one)";
  EXPECT_EQ(w->view.font().family().toLower(), first.toLower());
  EXPECT_EQ(w->view.font().pointSize(), 9);
}

TEST(DialogUnits, ScaleByAQuarterCharacterAcrossAndAnEighthDown) {
  const DialogUnits units{6, 12};  // a 9-point SimSun at 96 dpi
  EXPECT_EQ(units.ToPixels(355, 244), QSize(533, 366));
  EXPECT_EQ(units.ToPixels(281, 225, 50, 16), QRect(422, 338, 75, 24));
  const DialogUnits odd{7, 13};
  EXPECT_EQ(odd.ToPixels(2, 3, 0, 0).topLeft(), QPoint(4, 5));  // 3.5 and 4.875, rounded
}

// The open chip list used to fill half the screen: its rows were measured before it had any.
// Open, it takes the height the template gives it (199 units), about 23 rows.
TEST_F(LayoutTest, OpenChipListKeepsToItsTemplateHeight) {
  auto* chips = w->ControlAs<QComboBox>(kIdChipModel);
  const DialogUnits units = MeasureDialogUnits(w->view.font());
  const int open = units.ToPixelsY(FindControl(MainWindowTemplate(), kIdChipModel)->h);
  const int row = chips->view()->sizeHintForRow(0);
  ASSERT_GT(row, 0);
  EXPECT_GE(chips->maxVisibleItems(), (open - chips->height()) / row - 1);
  EXPECT_LE(chips->maxVisibleItems() * row, open);
  EXPECT_LT(chips->maxVisibleItems(), chips->count());  // it scrolls

  chips->showPopup();
  QWidget* popup = chips->view()->window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
  EXPECT_LE(popup->height(), open + 2 * row);  // a frame and margins at most
  chips->hidePopup();
}

// Closes the next modal dialog once it is up; the list gets its title and texts.
std::shared_ptr<QStringList> CloseNextModal() {
  auto seen = std::make_shared<QStringList>();
  QTimer::singleShot(0, [seen] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      *seen << modal->windowTitle();
      for (auto* label : modal->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) *seen << label->text();
      }
      modal->close();
    }
  });
  return seen;
}

TEST_F(LayoutTest, AboutBoxOpensForTheAboutCommandsOnly) {
  struct Case {
    unsigned command;
    bool opens;
  };
  for (const Case c :
       {Case{16, true}, Case{31, true}, Case{15, false}, Case{32, false}, Case{0xF060, false}}) {
    SCOPED_TRACE(c.command);
    const auto modal = CloseNextModal();
    w->presenter.OnSysCommand(c.command);
    QApplication::processEvents();
    if (c.opens) {
      ASSERT_GE(modal->size(), 2);
      EXPECT_EQ((*modal)[0], QStringLiteral("About Tessaline"));
      EXPECT_EQ((*modal)[1], QStringLiteral("Tessaline Version 1.0"));
    } else {
      EXPECT_TRUE(modal->isEmpty());
    }
  }
}

TEST_F(LayoutTest, F1OpensTheAboutBox) {
  const auto modal = CloseNextModal();
  QTest::keyClick(&w->view, Qt::Key_F1);
  ASSERT_FALSE(modal->isEmpty());
  EXPECT_EQ(modal->front(), QStringLiteral("About Tessaline"));
}

TEST_F(LayoutTest, EnterNeverEndsTheRunButClicksTheFocusedButton) {
  // Enter in an edit and in the chip list's field: the window stays open.
  for (int id : {kIdImageLength, kIdChipModel}) {
    w->view.Enable(id, true);
    w->Control(id)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(w->view.isVisible()) << id;
  }
  // Enter on a push button clicks it: Browse asks for a file.
  w->Control(kIdBrowse)->setFocus();
  QTest::keyClick(w->Control(kIdBrowse), Qt::Key_Return);
  EXPECT_EQ(w->prompts.fileDialogs, 1);
  EXPECT_TRUE(w->view.isVisible());
  // Escape ends it, as a cancel.
  QTest::keyClick(w->Control(kIdExit), Qt::Key_Escape);
  EXPECT_FALSE(w->view.isVisible());
  EXPECT_EQ(w->view.result(), QDialog::Rejected);
  EXPECT_TRUE(w->presenter.RunEnded());
}

TEST_F(LayoutTest, ExitButtonAndCloseBoxEndTheRunAsACancel) {
  w->Click(kIdExit);
  EXPECT_FALSE(w->view.isVisible());
  EXPECT_EQ(w->view.result(), QDialog::Rejected);

  NoDevices none;
  Window other(none);
  other.view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other.view));
  EXPECT_TRUE(other.view.close());  // the close box
  EXPECT_FALSE(other.view.isVisible());
  EXPECT_TRUE(other.presenter.RunEnded());
  EXPECT_TRUE(other.prompts.questions.isEmpty());
}

}  // namespace
}  // namespace tessaline::app
