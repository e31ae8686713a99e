// The station's window in Qt, over its presenter and simulated programmers: the settings lock, the
// image in large type, and rows that turn green or red.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "image/chip_model_table.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "sim/sim_backend.h"
#include "tests/app/window_harness.h"
#include "tests/hex_fixture.h"

namespace tessaline::app {
namespace {

using namespace presenter;
using namespace std::chrono_literals;
using testing::WaitFor;

QColor TextColour(QWidget* w) {
  w->ensurePolished();
  return w->palette().color(w->foregroundRole());
}

TEST(StationWindowView, RowsTurnGreenOrRedAndTheSettingsAreLocked) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  tessaline::testing::RecordingPrompts prompts;
  TemplateView view(Language::Chinese, prompts, StationWindowTemplate());
  StationPresenter presenter(view, sim, {Language::Chinese, 3s, dir.path() / "units.jsonl"});
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QColor normal = TextColour(view.Control(SlotControlId(0, SlotPart::State)));

  prompts.files.push_back(
      QString::fromStdString(tessaline::testing::WriteBankSet(dir, "fw", 2000).string()));
  view.ControlAs<QPushButton>(kIdStationBrowse)->click();
  view.ControlAs<QComboBox>(kIdStationChip)
      ->setCurrentIndex(*image::ChipModelTable::IndexOf("C8051F320"));
  view.ControlAs<QPushButton>(kIdStationLock)->click();
  ASSERT_TRUE(presenter.locked()) << prompts.Texts().join(u'|').toStdString();
  EXPECT_FALSE(view.Control(kIdStationBrowse)->isEnabled());
  EXPECT_FALSE(view.Control(kIdStationChip)->isEnabled());
  EXPECT_EQ(view.ControlAs<QPushButton>(kIdStationLock)->text(), QStringLiteral("解锁"));
  // Read from across the bench.
  EXPECT_GT(view.Control(kIdStationFile)->font().pointSizeF(), view.font().pointSizeF() * 1.4);
  EXPECT_GT(view.Control(kIdStationChecksum)->font().pointSizeF(), view.font().pointSizeF() * 1.4);

  sim.Plug();
  link::sim::Options unplugged;
  link::sim::Fault unplug;
  unplug.kind = link::sim::Fault::Kind::Unplug;
  unplug.step = 4;
  unplugged.faults.push_back(unplug);
  sim.Plug(unplugged);
  ASSERT_TRUE(
      WaitFor([&] { return presenter.counters().loaded + presenter.counters().failed == 2; }));
  QApplication::processEvents();

  auto* loaded = view.ControlAs<QLabel>(SlotControlId(0, SlotPart::State));
  auto* failed = view.ControlAs<QLabel>(SlotControlId(1, SlotPart::State));
  EXPECT_EQ(loaded->text(), QStringLiteral("下载完成"));
  EXPECT_TRUE(failed->text().startsWith(QStringLiteral("失败：被拔出")))
      << failed->text().toStdString();
  const QColor green = TextColour(loaded), red = TextColour(failed);
  EXPECT_GT(green.green(), green.red() + 50);
  EXPECT_GT(red.red(), red.green() + 100);
  EXPECT_NE(green, normal);
  EXPECT_TRUE(prompts.messages.empty()) << "no message box per unit";
}

}  // namespace
}  // namespace tessaline::app
