// The window as built from its template: controls, visibility, geometry, tab order, font, the
// About box and the keys that end (or do not end) the run.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include "app/dialog_template.h"
#include "app/dialog_units.h"
#include "tests/app/window_harness.h"

namespace tessaline::app {
namespace {

using testing::NoDevices;
using testing::RecordingPrompts;

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog = std::make_unique<LoaderDialog>(backend, prompts);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }

  NoDevices backend;
  RecordingPrompts prompts;
  std::unique_ptr<LoaderDialog> dialog;
};

TEST_F(LayoutTest, EveryControlOfTheTemplateIsBuiltAndOnlyTheVisibleOnesShow) {
  const DialogTemplate& tmpl = MainWindowTemplate();
  ASSERT_EQ(tmpl.controls.size(), 57u);
  const DialogUnits units = MeasureDialogUnits(dialog->font());
  int visible = 0;
  for (const ControlTemplate& c : tmpl.controls) {
    if (c.id == kIdStatic) continue;
    SCOPED_TRACE(c.id);
    QWidget* w = dialog->Control(c.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->isVisible(), c.visible);
    if (!c.visible) continue;
    ++visible;
    const QRect expected = units.ToPixels(c.x, c.y, c.w, c.h);
    EXPECT_EQ(w->pos(), expected.topLeft());
    EXPECT_EQ(w->width(), expected.width());
    // Every visible control takes the clicks on its middle (the frames lie behind them).
    const QPoint middle = w->geometry().center();
    QWidget* hit = dialog->childAt(middle);
    EXPECT_TRUE(hit == w || w->isAncestorOf(hit))
        << "covered by " << hit->metaObject()->className();
  }
  EXPECT_EQ(visible, 14);  // and three frames without an id
  EXPECT_EQ(dialog->size(), units.ToPixels(tmpl.w, tmpl.h));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Korvanta--脱机编程器下载工具V0.2"));
  EXPECT_FALSE(dialog->windowFlags() &
               (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(dialog->windowIcon().pixmap(32).isNull());  // from the built-in resource

  // The three visible frames with their centred captions.
  QStringList frames;
  for (auto* box : dialog->findChildren<QGroupBox*>()) {
    if (box->isVisible()) frames << box->title();
  }
  frames.sort();
  EXPECT_EQ(frames, (QStringList{QStringLiteral("程序下载选项"), QStringLiteral("连接脱机编程器"),
                                 QStringLiteral("选择要下载的文件")}));
}

TEST_F(LayoutTest, TabOrderIsTemplateOrderOverTheVisibleTabStops) {
  QStringList expected, walked;
  for (const ControlTemplate& c : MainWindowTemplate().controls) {
    if (c.visible && c.tabStop) expected << QString::number(c.id);
  }
  // The edits are disabled until a programmer is open; enable everything to walk the chain.
  for (const ControlTemplate& c : MainWindowTemplate().controls) {
    if (c.id != kIdStatic) dialog->EnableControl(c.id, true);
  }
  // Walk with the Tab key from the Exit button until the focus comes back to it.
  QWidget* start = dialog->Control(kIdExit);
  start->setFocus();
  QWidget* w = start;
  for (int step = 0; step < 60; ++step) {
    QWidget* control = w;
    while (control && !control->objectName().startsWith(QStringLiteral("control")))
      control = control->parentWidget();
    walked << (control ? control->objectName().mid(7) : QStringLiteral("?"));
    QTest::keyClick(w, Qt::Key_Tab);
    w = dialog->focusWidget();
    if (w == start) break;
  }
  EXPECT_EQ(walked, expected);  // 2, 1000, 1008, 1010, 1029, 1031, 1032, 1048: not the chip list
}

TEST_F(LayoutTest, FontIsTheFirstInstalledCandidateAtNinePoints) {
  const QStringList candidates = FontCandidates(QStringLiteral("宋体"));
  ASSERT_EQ(candidates.front(), QStringLiteral("宋体"));
  ASSERT_TRUE(candidates.contains(QStringLiteral("AR PL UMing CN")));
  const QStringList installed = QFontDatabase::families();
  QString first;
  for (const QString& c : candidates) {
    if (installed.contains(c, Qt::CaseInsensitive)) {
      first = c;
      break;
    }
  }
  if (first.isEmpty()) GTEST_SKIP() << "no CJK font installed (scripts/bootstrap installs one)";
  EXPECT_EQ(dialog->font().family().toLower(), first.toLower());
  EXPECT_EQ(dialog->font().pointSize(), 9);
}

TEST(DialogUnits, ScaleByAQuarterCharacterAcrossAndAnEighthDown) {
  const DialogUnits units{6, 12};  // a 9-point SimSun at 96 dpi
  EXPECT_EQ(units.ToPixels(355, 244), QSize(533, 366));
  EXPECT_EQ(units.ToPixels(281, 225, 50, 16), QRect(422, 338, 75, 24));
  const DialogUnits odd{7, 13};
  EXPECT_EQ(odd.ToPixels(2, 3, 0, 0).topLeft(), QPoint(4, 5));  // 3.5 and 4.875, rounded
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
    dialog->OnSysCommand(c.command);
    QApplication::processEvents();
    const QStringList seen = *modal;
    if (c.opens) {
      ASSERT_GE(seen.size(), 2);
      EXPECT_EQ(seen[0], QStringLiteral("About Tessaline"));
      EXPECT_EQ(seen[1], QStringLiteral("Tessaline Version 1.0"));
    } else {
      EXPECT_TRUE(seen.isEmpty());
    }
  }
}

TEST_F(LayoutTest, F1OpensTheAboutBox) {
  const auto modal = CloseNextModal();
  QTest::keyClick(dialog.get(), Qt::Key_F1);
  ASSERT_FALSE(modal->isEmpty());
  EXPECT_EQ(modal->front(), QStringLiteral("About Tessaline"));
}

TEST_F(LayoutTest, EnterNeverEndsTheRunButClicksTheFocusedButton) {
  // Enter in an edit and in the chip list's field: the window stays open.
  for (int id : {kIdImageLength, kIdChipModel}) {
    dialog->EnableControl(id, true);
    dialog->Control(id)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(dialog->isVisible()) << id;
  }
  // Enter on a push button clicks it: Browse asks for a file.
  dialog->Control(kIdBrowse)->setFocus();
  QTest::keyClick(dialog->Control(kIdBrowse), Qt::Key_Return);
  EXPECT_EQ(prompts.fileDialogs, 1);
  EXPECT_TRUE(dialog->isVisible());
  // Escape ends it, as a cancel.
  QTest::keyClick(dialog->Control(kIdExit), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(LayoutTest, ExitButtonEndsTheRunAsACancel) {
  testing::Click(*dialog, kIdExit);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

}  // namespace
}  // namespace tessaline::app
