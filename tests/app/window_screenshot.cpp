// Draws the window as an operator sees it after a download (simulated programmer, the example
// image, a chip chosen) into a PNG: window_screenshot OUT.png [IMAGE.hex] [--lang zh|en]. The
// README shows it.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>

#include "app/loader_app.h"
#include "link/sim_programmer.h"
#include "tests/app/window_harness.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(tessaline::app::LoaderApp::kName));
  QStringList args = QApplication::arguments();
  using tessaline::presenter::Language;
  Language language = Language::Chinese;
  if (const qsizetype at = args.indexOf(QStringLiteral("--lang")); at > 0 && at + 1 < args.size()) {
    language = args[at + 1] == QStringLiteral("en") ? Language::English : Language::Chinese;
    args.remove(at, 2);
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: window_screenshot OUT.png [IMAGE.hex] [--lang zh|en]\n");
    return 2;
  }
  const QString image = args.size() > 2 ? args[2] : QStringLiteral(TESSALINE_EXAMPLE_HEX);

  using namespace tessaline;
  link::sim::SimBackend sim;
  testing::Window window(sim, language);
  window.view.show();
  if (!QTest::qWaitForWindowExposed(&window.view)) return 1;

  // The file as an operator might keep it, rather than wherever the build tree happens to be.
  const QString shown = QDir::temp().filePath(QStringLiteral("firmware/blinky.hex"));
  QDir::temp().mkpath(QStringLiteral("firmware"));
  QFile::remove(shown);
  if (!QFile::copy(image, shown)) return 1;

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
  return window.view.grab().save(args[1]) ? 0 : 1;
}
