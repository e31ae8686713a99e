// Draws the window as an operator sees it after a download (simulated programmer, the example
// image, a chip chosen) into a PNG: window_screenshot OUT.png [IMAGE.hex] [--lang zh|en]. With
// --station, the production station's window instead, locked, with programmers loaded, failed
// and loading; with --maximized as well, maximized, and the whole screen drawn; with --job
// JOB.tjob, the image and chip from that job (locked) instead of the HEX file; with --records
// CONN, forwarding the records there. The main window with --maximized: the whole screen it opened
// on. The README shows them.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "core/utf8_path.h"
#include "image/chip_model_table.h"
#include "presenter/demo_programmers.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "shell/loader_app.h"
#include "sim/sim_backend.h"
#include "tests/app/window_harness.h"
#include "tests/hex_fixture.h"

namespace {

using namespace tessaline;

// The station after programmers arrived one after another (simulated arrivals with faults, each
// kept plugged in: presenter::PictureArrivals): loaded, failed, one still loading, and the rest
// waiting for a slot; locked with an operator, a work order and a lot. Maximized (a window manager
// on the display gives it the screen), the whole screen is drawn; otherwise the window alone.
int StationShot(presenter::Language language, const QString& shown, const QString& out,
                bool maximized, const QString& job, const QString& records) {
  link::sim::SimBackend sim;
  testing::RecordingPrompts prompts;
  app::TemplateView view(language, prompts, presenter::StationWindowTemplate());
  const std::filesystem::path log =
      QDir::temp().filePath(QStringLiteral("firmware/units.jsonl")).toStdString();
  std::filesystem::remove(log);
  presenter::StationPresenterOptions options{language, std::chrono::milliseconds(300), log};
  options.job = PathFromUtf8(job.toStdString());
  options.records = records.toStdString();
  presenter::StationPresenter station(view, sim, options);
  if (maximized) {
    view.showMaximized();
    if (!testing::WaitFor([&] {
          return view.isMaximized() &&
                 view.width() > view.screen()->availableGeometry().width() - 50;
        })) {
      return 1;
    }
  } else {
    view.show();
  }
  if (!QTest::qWaitForWindowExposed(&view)) return 1;
  if (job.isEmpty()) {
    prompts.files.push_back(shown);
    view.ControlAs<QAbstractButton>(presenter::kIdStationBrowse)->click();
    view.ControlAs<QComboBox>(presenter::kIdStationChip)
        ->setCurrentIndex(*image::ChipModelTable::IndexOf("C8051F340"));
  }
  // Who makes the units, as a scanner types them.
  const bool english = language == presenter::Language::English;
  view.ControlAs<QLineEdit>(presenter::kIdStationOperator)
      ->setText(english ? QStringLiteral("Chen Jing") : QStringLiteral("陈静"));
  view.ControlAs<QLineEdit>(presenter::kIdStationWorkOrder)
      ->setText(QStringLiteral("WO-2027-0117"));
  view.ControlAs<QLineEdit>(presenter::kIdStationLot)->setText(QStringLiteral("LOT-0103-A"));
  view.ControlAs<QAbstractButton>(presenter::kIdStationLock)->click();
  if (!station.locked()) return 1;

  link::sim::StartArrivals(sim, presenter::PictureArrivals());
  const bool settled = testing::WaitFor(
      [&] {
        return station.counters().loaded >= presenter::kPictureLoaded &&
               station.counters().failed >= presenter::kPictureFailed &&
               sim.ReceivedBy(presenter::kPictureLoading).blockSizes.size() >= 2;
      },
      20000);
  if (!settled) {
    std::fprintf(stderr, "the station did not settle: loaded %u, failed %u\n",
                 static_cast<unsigned>(station.counters().loaded),
                 static_cast<unsigned>(station.counters().failed));
    return 1;
  }
  view.Control(presenter::kIdStationExit)->setFocus();
  QApplication::processEvents();
  QTest::qWait(200);
  const QPixmap picture = maximized ? view.screen()->grabWindow(0) : view.grab();
  const bool saved = picture.save(out);
  std::filesystem::remove(log);
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(tessaline::shell::LoaderApp::kName));
  QStringList args = QApplication::arguments();
  using tessaline::presenter::Language;
  Language language = Language::Chinese;
  if (const qsizetype at = args.indexOf(QStringLiteral("--lang")); at > 0 && at + 1 < args.size()) {
    language = args[at + 1] == QStringLiteral("en") ? Language::English : Language::Chinese;
    args.remove(at, 2);
  }
  const bool station = args.removeAll(QStringLiteral("--station")) > 0;
  const bool maximized = args.removeAll(QStringLiteral("--maximized")) > 0;
  const auto valueOf = [&](const QString& name) {
    const qsizetype at = args.indexOf(name);
    if (at <= 0 || at + 1 >= args.size()) return QString();
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
  };
  const QString job = valueOf(QStringLiteral("--job"));
  const QString records = valueOf(QStringLiteral("--records"));
  if (args.size() < 2) {
    std::fprintf(stderr,
                 "usage: window_screenshot OUT.png [IMAGE.hex] [--lang zh|en] [--station "
                 "[--maximized] [--job JOB.tjob] [--records CONN]]\n");
    return 2;
  }
  const QString image = args.size() > 2 ? args[2] : QStringLiteral(TESSALINE_EXAMPLE_HEX);

  // The file as an operator might keep it, rather than wherever the build tree happens to be.
  const QString shown = QDir::temp().filePath(QStringLiteral("firmware/blinky.hex"));
  QDir::temp().mkpath(QStringLiteral("firmware"));
  QFile::remove(shown);
  if (!QFile::copy(image, shown)) return 1;
  if (station) return StationShot(language, shown, args[1], maximized, job, records);

  link::sim::SimBackend sim;
  testing::Window window(sim, language);
  window.view.show();
  if (!QTest::qWaitForWindowExposed(&window.view)) return 1;

  sim.Plug();
  if (!testing::WaitFor([&] { return window.presenter.programmer() != nullptr; })) return 1;
  window.prompts.files.push_back(shown);
  window.Click(presenter::kIdBrowse);
  auto* chips = window.ControlAs<QComboBox>(presenter::kIdChipModel);
  chips->setCurrentIndex(chips->findText(QStringLiteral("C8051F340")));
  for (int id : {presenter::kIdConnect, presenter::kIdDownload}) {
    window.Click(id);
    if (!testing::WaitFor([&] { return !window.presenter.CommandRunning(); })) return 1;
  }
  if (window.prompts.messages.size() != 1) {
    std::fprintf(stderr, "unexpected messages: %s\n",
                 qPrintable(window.prompts.Texts().join(u'|')));
    return 1;
  }
  window.Control(presenter::kIdExit)->setFocus();
  QApplication::processEvents();
  // With --maximized (a window of a fixed size cannot be): the whole screen it opened on.
  if (maximized) {
    QTest::qWait(200);
    return window.view.screen()->grabWindow(0).save(args[1]) ? 0 : 1;
  }
  return window.view.grab().save(args[1]) ? 0 : 1;
}
