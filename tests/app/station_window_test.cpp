// The station's window in Qt, over its presenter and simulated programmers: the settings lock, a
// resize to a maximized laptop screen with the type sizes it must reach, tiles painted in the
// colour of their state (sampled from the window as drawn), and the keys that work it.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFontInfo>
#include <QFrame>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <csignal>

#include "app/qt/dialog_units.h"
#include "app/qt/operator_prompts.h"
#include "app/qt/qt_text.h"
#include "app/qt/session_end_signals.h"
#include "image/chip_model_table.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "sim/sim_backend.h"
#include "tests/app/window_harness.h"
#include "tests/hex_fixture.h"
#include "tests/presenter/station_rig.h"

namespace tessaline::app {
namespace {

using namespace presenter;
using namespace std::chrono_literals;
using testing::WaitFor;

int PixelHeight(QWidget* w) { return QFontInfo(w->font()).pixelSize(); }

// The height a control's text reads at (the shortest of a capital and a digit, and in Chinese
// of an ideograph), as drawn.
int ReadingRows(QWidget* w, Language language) {
  const QFont f = w->font();
  const int latin = std::min(InkRows(f, u'H'), InkRows(f, u'0'));
  return language == Language::Chinese ? std::min(latin, InkRows(f, QChar(0x56FD))) : latin;
}

bool Overlap(const QRect& a, const QRect& b) { return a.intersects(b); }

// The colour the window shows just inside a tile's top left corner, where no text lies.
QColor TileColour(const QImage& drawn, TemplateView& view, std::size_t slot) {
  const QRect tile = view.Control(SlotControlId(slot, SlotPart::Tile))->geometry();
  return drawn.pixelColor(tile.topLeft() + QPoint(2, 2));
}

QColor Background(Shade shade) {
  const Rgb c = ColoursOf(shade).background;
  return QColor(c.r, c.g, c.b);
}

struct StationWindow {
  StationWindow(Language language = Language::Chinese, std::chrono::milliseconds ackLimit = 300ms)
      : view(language, prompts, StationWindowTemplate()),
        presenter(view, sim, {language, ackLimit, dir.path() / "units.jsonl"}) {
    view.show();
  }
  void LockGoodImage() {
    prompts.files.push_back(
        QString::fromStdString(tessaline::testing::WriteBankSet(dir, "fw", 2000).string()));
    view.ControlAs<QPushButton>(kIdStationBrowse)->click();
    view.ControlAs<QComboBox>(kIdStationChip)
        ->setCurrentIndex(*image::ChipModelTable::IndexOf("C8051F320"));
    view.ControlAs<QPushButton>(kIdStationLock)->click();
  }

  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  tessaline::testing::RecordingPrompts prompts;
  TemplateView view;
  StationPresenter presenter;
};

TEST(StationWindowView, MaximizedOnALaptopTheTilesShowTheirStatesInLargeType) {
  StationWindow w;
  TemplateView& view = w.view;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_TRUE(view.windowFlags() & Qt::WindowMaximizeButtonHint);

  // Plugged in before the lock: shown as present, not loaded.
  link::sim::Options slow;
  slow.reportDelay = 30ms;
  w.sim.Plug();
  ASSERT_TRUE(WaitFor([&] {
    return view.ControlAs<QLabel>(SlotControlId(0, SlotPart::State))->text() ==
           QStringLiteral("已插入，等待锁定");
  }));
  EXPECT_EQ(TileColour(view.grab().toImage(), view, 0), Background(Shade::Present));

  w.LockGoodImage();
  ASSERT_TRUE(w.presenter.locked()) << w.prompts.Texts().join(u'|').toStdString();
  EXPECT_FALSE(view.Control(kIdStationBrowse)->isEnabled());
  EXPECT_FALSE(view.Control(kIdStationChip)->isEnabled());
  EXPECT_EQ(view.ControlAs<QPushButton>(kIdStationLock)->text(), QStringLiteral("解锁(&U)"));

  link::sim::Options silent;
  link::sim::Fault noAnswer;
  noAnswer.kind = link::sim::Fault::Kind::NoAnswer;
  noAnswer.step = 4;
  silent.faults.push_back(noAnswer);
  w.sim.Plug(silent);
  link::sim::Options slower;
  slower.reportDelay = 200ms;
  w.sim.Plug(slower);
  ASSERT_TRUE(WaitFor(
      [&] { return w.presenter.counters().loaded == 1 && w.presenter.counters().failed == 1; }));
  QApplication::processEvents();

  // A 1366 x 768 laptop, maximized under a title bar and a task bar: the client area left.
  for (const QSize size : {QSize(1366, 700), QSize(1000, 640), QSize(1366, 700)}) {
    view.resize(size);
    QApplication::processEvents();
    ASSERT_EQ(view.size(), size);
    const QImage drawn = view.grab().toImage();
    EXPECT_EQ(TileColour(drawn, view, 0), Background(Shade::Loaded));
    EXPECT_EQ(TileColour(drawn, view, 1), Background(Shade::Failed));
    EXPECT_EQ(TileColour(drawn, view, 2), Background(Shade::Loading));
    EXPECT_EQ(TileColour(drawn, view, 3), Background(Shade::Empty));
    EXPECT_EQ(TileColour(drawn, view, 15), Background(Shade::Empty));
    // The tiles fill the window: the last one ends near its right edge.
    const QRect last = view.Control(SlotControlId(15, SlotPart::Tile))->geometry();
    EXPECT_GT(last.right(), size.width() - 20);
  }
  for (const SlotPart part : {SlotPart::Programmer, SlotPart::State}) {
    EXPECT_GE(PixelHeight(view.Control(SlotControlId(0, part))), 20);
  }
  EXPECT_GE(PixelHeight(view.Control(kIdStationCounters)), 40);
  EXPECT_EQ(PixelHeight(view.Control(kIdStationChip)), PixelHeight(view.Control(kIdStationFile)));
  EXPECT_EQ(view.ControlAs<QLabel>(SlotControlId(1, SlotPart::State))->text(),
            QStringLiteral("失败：没有应答（第 2/4 块）"));

  // One font rule for every text: no label has a style of its own, and each is tall enough for
  // its lines.
  for (QLabel* label : view.findChildren<QLabel*>()) {
    EXPECT_TRUE(label->styleSheet().isEmpty()) << label->objectName().toStdString();
    if (label->isVisible() && !label->text().isEmpty()) {
      EXPECT_GE(label->height(), QFontMetrics(label->font()).height())
          << label->objectName().toStdString();
    }
  }
  EXPECT_TRUE(w.prompts.messages.empty()) << "no message box per unit";
}

// Maximized on a 1366 x 768 laptop (the client area under a window manager's title bar), the
// glyphs the controls draw reach their heights in both languages; on the screens of 1024 x 600 and
// 800 x 600 the window opens within the work area, and at every size nothing overlaps and every
// counter and class stays whole.
TEST(StationWindowView, GlyphHeightsOnALaptopAndEveryControlWholeOnSmallScreens) {
  for (const Language language : {Language::Chinese, Language::English}) {
    SCOPED_TRACE(language == Language::English ? "en" : "zh");
    StationWindow w(language);
    TemplateView& view = w.view;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QRect work = view.screen()->availableGeometry();
    EXPECT_LE(view.frameGeometry().width(), work.width());
    EXPECT_LE(view.frameGeometry().height(), work.height());
    EXPECT_LE(view.minimumWidth(), 780);
    EXPECT_LE(view.minimumHeight(), 520);
    const QString classes = language == Language::English
                                ? QStringLiteral("no answer 4, unplugged 1, communication failed 2")
                                : QStringLiteral("没有应答 4，被拔出 1，通信失败 2");
    w.view.SetText(kIdStationFailedBy, classes.toStdU16String());
    w.view.SetText(kIdStationCounters, language == Language::English ? u"Loaded 1234   Failed 567"
                                                                     : u"已下载 1234　失败 567");

    view.resize(1366, 749);
    QApplication::processEvents();
    const int slot = ReadingRows(view.Control(SlotControlId(0, SlotPart::Programmer)), language);
    const int state = ReadingRows(view.Control(SlotControlId(0, SlotPart::State)), language);
    const int counters = std::min(InkRows(view.Control(kIdStationCounters)->font(), u'0'),
                                  InkRows(view.Control(kIdStationCounters)->font(), u'8'));
    EXPECT_GE(slot, 26);
    EXPECT_GE(state, 26);
    EXPECT_GE(counters, 40);
    for (const int id :
         {kIdStationRecordsStatus, kIdStationNotice, kIdStationWaiting, kIdStationFailedBy}) {
      EXPECT_GE(ReadingRows(view.Control(id), language), 16) << id;
    }
    std::printf("[ glyphs   ] Qt %s at 1366x749: serial %d, state %d, counters %d, notice %d px\n",
                language == Language::English ? "en" : "zh", slot, state, counters,
                ReadingRows(view.Control(kIdStationNotice), language));

    for (const QSize size :
         {QSize(1366, 749), QSize(1024, 575), QSize(800, 575), QSize(780, 520)}) {
      SCOPED_TRACE(size.width());
      view.resize(size);
      QApplication::processEvents();
      ASSERT_EQ(view.size(), size);
      std::vector<QWidget*> shown;
      for (QWidget* c : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!c->isVisible() || (qobject_cast<QFrame*>(c) && !qobject_cast<QLabel*>(c))) continue;
        if (qobject_cast<QGroupBox*>(c)) continue;
        EXPECT_TRUE(view.rect().contains(c->geometry())) << c->objectName().toStdString();
        shown.push_back(c);
      }
      for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
          EXPECT_FALSE(Overlap(shown[i]->geometry(), shown[j]->geometry()))
              << shown[i]->objectName().toStdString() << " "
              << shown[j]->objectName().toStdString();
        }
      }
      // The counters and the classes whole: the counters on their line, the classes in the lines
      // their label holds.
      auto* countersLabel = view.ControlAs<QLabel>(kIdStationCounters);
      EXPECT_LE(countersLabel->fontMetrics().horizontalAdvance(countersLabel->text()),
                countersLabel->width());
      auto* classesLabel = view.ControlAs<QLabel>(kIdStationFailedBy);
      const QRect needed = classesLabel->fontMetrics().boundingRect(
          QRect(0, 0, classesLabel->width(), 10000), Qt::TextWordWrap, classesLabel->text());
      EXPECT_LE(needed.height(), classesLabel->height());
      EXPECT_LE(needed.width(), classesLabel->width());
    }
  }
}

// The locked chip model is drawn as normal text, as large as the file's name: at least 7:1 against
// its background in the palette it is drawn with.
TEST(StationWindowView, TheLockedModelReadsAsNormalText) {
  StationWindow w(Language::English);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.view));
  w.LockGoodImage();
  ASSERT_TRUE(w.presenter.locked());
  auto* chip = w.view.ControlAs<QComboBox>(kIdStationChip);
  ASSERT_FALSE(chip->isEnabled());
  const auto rgb = [](const QColor& c) {
    return Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
               static_cast<std::uint8_t>(c.blue())};
  };
  const QPalette& drawn = chip->lineEdit()->palette();
  const double contrast = ContrastRatio(rgb(drawn.color(QPalette::Disabled, QPalette::Text)),
                                        rgb(drawn.color(QPalette::Disabled, QPalette::Base)));
  EXPECT_GE(contrast, kReadableContrast);
  EXPECT_EQ(chip->lineEdit()->font().pixelSize(),
            w.view.Control(kIdStationFile)->font().pixelSize());
  std::printf("[ contrast ] Qt locked model %.1f:1\n", contrast);
}

// Choose the file and the model, lock, unlock and exit, all from the keyboard.
TEST(StationWindowView, WorksFromTheKeyboard) {
  StationWindow w(Language::English);
  TemplateView& view = w.view;
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  w.prompts.files.push_back(
      QString::fromStdString(tessaline::testing::WriteBankSet(w.dir, "fw", 2000).string()));
  // A mnemonic clicks its button as a person would see it pressed: a moment later.
  QTest::keyClick(&view, Qt::Key_B, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([&] { return w.prompts.fileDialogs == 1; }));
  EXPECT_EQ(view.ControlAs<QLabel>(kIdStationLength)->text(), QStringLiteral("2000  (0x007D0)"));

  QTest::keyClick(&view, Qt::Key_M, Qt::AltModifier);
  auto* chip = view.ControlAs<QComboBox>(kIdStationChip);
  ASSERT_TRUE(chip->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);  // the first model
  ASSERT_EQ(chip->currentIndex(), 0);
  QTest::keyClick(&view, Qt::Key_L, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([&] { return w.presenter.locked(); }))
      << w.prompts.Texts().join(u'|').toStdString();
  EXPECT_EQ(
      chip->currentText(),
      QString::fromLatin1(image::ChipModelTable::At(0)->modelName.data(),
                          static_cast<qsizetype>(image::ChipModelTable::At(0)->modelName.size())));

  // Tab goes round the controls that take input.
  view.Control(kIdStationLock)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), view.Control(kIdStationSound));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), view.Control(kIdStationExit));

  w.prompts.askAnswers = {true};
  QTest::keyClick(&view, Qt::Key_U, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([&] { return !w.presenter.locked(); }));
  EXPECT_EQ(w.prompts.questions.size(), 1);
  // Unlocked, the focus is on the file: a Space does not turn the sound off unseen.
  EXPECT_EQ(QApplication::focusWidget(), view.Control(kIdStationFile));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(w.presenter.soundOnFailure());
  QTest::keyClick(&view, Qt::Key_X, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return w.presenter.RunEnded(); }));
}

// A barcode scanner types as a keyboard and ends with Enter: each field hands on to the next, and
// the last one's Enter neither locks, unlocks nor ends the window. The values stay shown, in
// large type, while locked.
TEST(StationWindowView, AScannersEnterGoesOnFromFieldToField) {
  StationWindow w(Language::English);
  TemplateView& view = w.view;
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.Control(kIdStationOperator)->setFocus();
  const struct {
    int id;
    const char* scanned;
    int next;
  } scans[] = {{kIdStationOperator, "Li Si", kIdStationWorkOrder},
               {kIdStationWorkOrder, "WO-2027-0117", kIdStationLot},
               {kIdStationLot, "LOT-7", kIdStationLot}};
  for (const auto& scan : scans) {
    ASSERT_EQ(QApplication::focusWidget(), view.Control(scan.id));
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(scan.scanned));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), view.Control(scan.next)) << scan.scanned;
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);  // the keypad's
  QApplication::processEvents();
  EXPECT_FALSE(w.presenter.locked());
  EXPECT_FALSE(w.presenter.RunEnded());
  EXPECT_TRUE(view.isVisible());
  EXPECT_TRUE(w.prompts.messages.empty() && w.prompts.questions.isEmpty());

  w.LockGoodImage();
  ASSERT_TRUE(w.presenter.locked());
  auto* lot = view.ControlAs<QLineEdit>(kIdStationLot);
  EXPECT_EQ(lot->text(), QStringLiteral("LOT-7"));
  // Drawn as normal text, not greyed: read-only, and passed by.
  EXPECT_TRUE(lot->isEnabled() && lot->isReadOnly());
  EXPECT_EQ(lot->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(lot->font(), view.Control(kIdStationFile)->font()) << "as large as the file";
  w.sim.Plug();
  ASSERT_TRUE(WaitFor([&] { return w.presenter.counters().loaded == 1; }));
  const auto records = tessaline::testing::Records(w.presenter.logPath());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["workOrder"], "WO-2027-0117");
}

// The supervisor's PIN in the real box: a field that shows no character, OK on Enter.
TEST(StationWindowView, ThePinsBoxHidesWhatIsTyped) {
  QWidget owner;
  QtOperatorPrompts real;
  bool hidden = false;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    auto* field = box ? box->findChild<QLineEdit*>() : nullptr;
    if (!field) return;
    hidden = field->echoMode() == QLineEdit::Password;
    QTest::keyClicks(field, QStringLiteral("2468"));
    QTest::keyClick(field, Qt::Key_Return);
  });
  EXPECT_EQ(real.AskSecret(&owner, QStringLiteral("PIN:"), QStringLiteral("OK"),
                           QStringLiteral("Cancel")),
            QStringLiteral("2468"));
  EXPECT_TRUE(hidden);
  QTimer::singleShot(0, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      QTest::keyClick(box, Qt::Key_Escape);
    }
  });
  EXPECT_EQ(real.AskSecret(&owner, QStringLiteral("PIN:"), QStringLiteral("OK"),
                           QStringLiteral("Cancel")),
            std::nullopt);
}

// The names the chip's completer offers for what was typed close with the lock, rather than
// staying open over the tiles; a name refused is selected for the next one typed.
TEST(StationWindowView, TheCompletersListClosesOnLock) {
  StationWindow w(Language::English);
  w.view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.view));
  w.prompts.files.push_back(
      QString::fromStdString(tessaline::testing::WriteBankSet(w.dir, "fw", 2000).string()));
  w.view.ControlAs<QPushButton>(kIdStationBrowse)->click();
  auto* chip = w.view.ControlAs<QComboBox>(kIdStationChip);
  chip->setFocus();
  // A name that is no model is refused, and selected whole: what is typed next replaces it.
  QTest::keyClicks(chip->lineEdit(), QStringLiteral("C8051F32"));
  w.view.ControlAs<QPushButton>(kIdStationLock)->click();
  ASSERT_FALSE(w.presenter.locked());
  EXPECT_EQ(chip->lineEdit()->selectedText(), QStringLiteral("C8051F32"));
  QTest::keyClicks(chip->lineEdit(), QStringLiteral("C8051F320"));
  QWidget* popup = chip->completer()->popup();
  ASSERT_TRUE(WaitFor([&] { return popup->isVisible(); }));
  w.view.ControlAs<QPushButton>(kIdStationLock)->click();
  ASSERT_TRUE(w.presenter.locked()) << w.prompts.Texts().join(u'|').toStdString();
  EXPECT_FALSE(popup->isVisible());
}

// The plant records' fields: the connection shown masked, the password as dots, each reached by
// its mnemonic, both locked with the image.
TEST(StationWindowView, ThePlantRecordsFields) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  tessaline::testing::RecordingPrompts prompts;
  TemplateView view(Language::English, prompts, StationWindowTemplate());
  StationPresenterOptions options{Language::English, 300ms, dir.path() / "units.jsonl"};
  options.records = "Driver=/nonexistent/psqlodbcw.so;Server=db;Uid=station;Pwd=s3cret";
  StationPresenter presenter(view, sim, options);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  auto* connection = view.ControlAs<QLineEdit>(kIdStationRecords);
  auto* password = view.ControlAs<QLineEdit>(kIdStationPassword);
  EXPECT_EQ(connection->text(),
            QStringLiteral("Driver=/nonexistent/psqlodbcw.so;Server=db;Uid=station;Pwd=***"));
  EXPECT_EQ(connection->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  QTest::keyClick(&view, Qt::Key_P, Qt::AltModifier);
  EXPECT_TRUE(password->hasFocus());
  QTest::keyClicks(password, QStringLiteral("other"));
  // The same row of dots for any password: the field's text never tells its length.
  EXPECT_EQ(password->text(), QString(8, QChar(0x25CF)));
  QTest::keyClicks(password, QStringLiteral("-and-much-longer"));
  EXPECT_EQ(password->text(), QString(8, QChar(0x25CF)));
  QTest::keyClick(&view, Qt::Key_R, Qt::AltModifier);
  EXPECT_TRUE(connection->hasFocus());

  prompts.files.push_back(
      QString::fromStdString(tessaline::testing::WriteBankSet(dir, "fw", 2000).string()));
  view.ControlAs<QPushButton>(kIdStationBrowse)->click();
  view.ControlAs<QComboBox>(kIdStationChip)->setCurrentIndex(0);
  view.ControlAs<QPushButton>(kIdStationLock)->click();
  ASSERT_TRUE(presenter.locked());
  EXPECT_FALSE(connection->isEnabled());
  EXPECT_FALSE(password->isEnabled());
  // Nothing in the log yet: nothing to send.
  EXPECT_EQ(view.ControlAs<QLabel>(kIdStationRecordsStatus)->text(),
            QStringLiteral("records: forwarded 0 / waiting 0"));
}

// A long log path is shortened in its middle to the label's width on a small screen, its file
// name whole, and shown whole in the tooltip; at a size with room, whole.
TEST(StationWindowView, ALongLogPathShortensInItsMiddleKeepingItsName) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  tessaline::testing::RecordingPrompts prompts;
  TemplateView view(Language::Chinese, prompts, StationWindowTemplate());
  const std::filesystem::path log =
      dir.path() / "line-seven-of-the-board-assembly-hall" / "station-records" / "units.jsonl";
  StationPresenter presenter(view, sim, {Language::Chinese, 300ms, log});
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  auto* label = view.ControlAs<QLabel>(kIdStationLog);
  const std::u16string whole = view.GetText(kIdStationLog);
  ASSERT_NE(whole.find(u"line-seven-of-the-board-assembly-hall"), std::u16string::npos);
  for (const QSize size : {QSize(1024, 575), QSize(800, 575)}) {
    SCOPED_TRACE(size.width());
    view.resize(size);
    QApplication::processEvents();
    const QString shown = label->text();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/units.jsonl"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("日志：/"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(label->toolTip().toStdU16String(), whole);
    EXPECT_EQ(view.GetText(kIdStationLog), whole) << "the presenter reads what it wrote";
  }
  view.resize(1920, 1040);
  QApplication::processEvents();
  if (label->fontMetrics().horizontalAdvance(ToQString(whole)) <= label->contentsRect().width()) {
    EXPECT_EQ(label->text().toStdU16String(), whole);
    EXPECT_TRUE(label->toolTip().isEmpty());
  }
}

// The 17th programmer, beyond the 16 tiles, is named on the window's line for those without a
// slot, and takes the tile that frees.
TEST(StationWindowView, TheSeventeenthProgrammerIsNamedUntilATileFrees) {
  StationWindow w(Language::English);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i <= kStationSlotRows; ++i) paths.push_back(w.sim.Plug());
  auto* waiting = w.view.ControlAs<QLabel>(kIdStationWaiting);
  ASSERT_NE(waiting, nullptr);
  const QString line = QStringLiteral("Waiting for a free slot (1): SIM1016");
  EXPECT_TRUE(WaitFor([&] { return waiting->text() == line; })) << waiting->text().toStdString();
  EXPECT_TRUE(waiting->isVisible());
  EXPECT_GT(waiting->width(), 0);
  w.LockGoodImage();
  ASSERT_TRUE(WaitFor([&] { return w.presenter.counters().loaded == kStationSlotRows; }));
  EXPECT_EQ(waiting->text(), line);
  w.sim.Unplug(paths[5]);
  ASSERT_TRUE(WaitFor([&] { return w.presenter.counters().loaded == kStationSlotRows + 1; }));
  EXPECT_TRUE(WaitFor([&] { return waiting->text().isEmpty(); }));
  EXPECT_EQ(w.view.ControlAs<QLabel>(SlotControlId(5, SlotPart::Programmer))->text(),
            QStringLiteral("SIM1016"));
}

// SIGTERM (the desktop's session or a service manager stopping the window) and SIGHUP (the
// terminal it was started from closed) while units load: they are cancelled without a question
// and recorded, and the window closes.
TEST(StationWindowView, SigtermAndSighupEndItWithTheUnitsRecorded) {
  for (const int signo : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signo);
    StationWindow w(Language::English, 30s);
    const SessionEndSignals sessionEnd(w.view);
    w.LockGoodImage();
    ASSERT_TRUE(w.presenter.locked());
    link::sim::Options silent;
    link::sim::Fault noAnswer;
    noAnswer.kind = link::sim::Fault::Kind::NoAnswer;
    noAnswer.step = 4;  // block 2
    silent.faults.push_back(noAnswer);
    w.sim.Plug(silent);
    w.sim.Plug(silent);
    QTest::qWait(300);  // both connected, block 2 unanswered
    ASSERT_EQ(w.presenter.counters().loaded + w.presenter.counters().failed, 0u);

    ::kill(::getpid(), signo);  // to the process, as the system sends it
    ASSERT_TRUE(WaitFor([&] { return w.presenter.RunEnded(); }, 5000));
    EXPECT_FALSE(w.presenter.locked());
    const std::string log = tessaline::testing::ReadWholeFile(w.dir.path() / "units.jsonl");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    std::size_t cancelled = 0;
    for (std::size_t at = 0; (at = log.find("\"outcome\":\"cancelled\"", at)) != std::string::npos;
         ++at) {
      ++cancelled;
    }
    EXPECT_EQ(cancelled, 2u) << log;
    EXPECT_TRUE(w.prompts.questions.empty());
  }
}

// The stop question as the window asks it, a real message box; the rest recorded.
class RealStopQuestion final : public OperatorPrompts {
 public:
  void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) override {
    recorded.ShowMessage(owner, text, icon);
  }
  bool AskToStop(QWidget* owner, const QString& question) override {
    ++asked;
    return real.AskToStop(owner, question);
  }
  void CloseStopQuestion() override { real.CloseStopQuestion(); }
  bool Ask(QWidget* owner, const QString& q, const QString& yes, const QString& no) override {
    return recorded.Ask(owner, q, yes, no);
  }
  std::optional<QString> OpenFile(QWidget* owner, const QStringList& filters) override {
    return recorded.OpenFile(owner, filters);
  }
  tessaline::testing::RecordingPrompts recorded;
  QtOperatorPrompts real;
  int asked = 0;
};

// The close box's question while a unit loads goes, unanswered, once the unit has loaded: the
// station runs on, and the unit is told on its tile.
TEST(StationWindowView, TheStopQuestionGoesWhenTheLoadsEnd) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  RealStopQuestion prompts;
  TemplateView view(Language::English, prompts, StationWindowTemplate());
  StationPresenter presenter(view, sim, {Language::English, 300ms, dir.path() / "units.jsonl"});
  view.show();
  prompts.recorded.files.push_back(
      QString::fromStdString(tessaline::testing::WriteBankSet(dir, "fw", 2000).string()));
  view.ControlAs<QPushButton>(kIdStationBrowse)->click();
  view.ControlAs<QComboBox>(kIdStationChip)->setCurrentIndex(0);
  view.ControlAs<QPushButton>(kIdStationLock)->click();
  ASSERT_TRUE(presenter.locked());
  link::sim::Options slow;
  slow.reportDelay = 10ms;
  sim.Plug(slow);
  auto* state = view.ControlAs<QLabel>(SlotControlId(0, SlotPart::State));
  ASSERT_TRUE(WaitFor([&] { return state->text().startsWith(QStringLiteral("loading")); }));
  // Should the question stay, the test fails in time rather than hang.
  QTimer::singleShot(10000, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(view.close());  // returns once the question has gone
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "it stayed until closed by force";
  EXPECT_EQ(prompts.asked, 1);
  EXPECT_EQ(presenter.counters().loaded, 1u);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(view.isVisible());
  EXPECT_TRUE(presenter.locked());
  EXPECT_EQ(state->text(), QStringLiteral("loaded"));
}

// A question still open when the session ends is closed (as its Escape closes it), so that it
// does not hold the window's end until someone answers it.
TEST(StationWindowView, TheEndOfTheSessionClosesAQuestionStillOpen) {
  tessaline::testing::RecordingPrompts prompts;
  TemplateView view(Language::English, prompts, StationWindowTemplate());
  view.show();
  const SessionEndSignals sessionEnd(view);
  std::optional<bool> answer;
  std::chrono::steady_clock::time_point signalled;
  QTimer::singleShot(0, &view, [&] {
    QTimer::singleShot(100, [&] {
      signalled = std::chrono::steady_clock::now();
      ::kill(::getpid(), SIGTERM);
    });
    // Should the box stay open, the test fails in time rather than hang.
    QTimer::singleShot(4000, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    QtOperatorPrompts real;
    answer = real.AskToStop(&view, QStringLiteral("Stop?"));
  });
  ASSERT_TRUE(WaitFor([&] { return answer.has_value(); }, 6000));
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
  EXPECT_FALSE(*answer);
  EXPECT_FALSE(view.isVisible());
}

}  // namespace
}  // namespace tessaline::app
