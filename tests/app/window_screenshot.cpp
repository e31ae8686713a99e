// Draws the window as an operator sees it after a download (simulated programmer, the example
// image, a chip chosen) into a PNG: window_screenshot OUT.png [IMAGE.hex]. The README shows it.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>

#include "app/dialog_template.h"
#include "app/loader_app.h"
#include "app/loader_dialog.h"
#include "link/sim_programmer.h"
#include "tests/app/window_harness.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(tessaline::app::LoaderApp::kName));
  const QStringList args = QApplication::arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: window_screenshot OUT.png [IMAGE.hex]\n");
    return 2;
  }
  const QString image = args.size() > 2 ? args[2] : QStringLiteral(TESSALINE_EXAMPLE_HEX);

  using namespace tessaline;
  link::sim::SimBackend sim;
  testing::RecordingPrompts prompts;
  app::LoaderDialog window(sim, prompts);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  // The file as an operator might keep it, rather than wherever the build tree happens to be.
  const QString shown = QDir::temp().filePath(QStringLiteral("firmware/blinky.hex"));
  QDir::temp().mkpath(QStringLiteral("firmware"));
  QFile::remove(shown);
  if (!QFile::copy(image, shown)) return 1;

  sim.Plug();
  if (!testing::WaitFor([&] { return window.m_programmer != nullptr; })) return 1;
  prompts.files.push_back(shown);
  testing::Click(window, app::kIdBrowse);
  auto* chips = window.ControlAs<QComboBox>(app::kIdChipModel);
  chips->setCurrentIndex(chips->findText(QStringLiteral("C8051F340")));
  for (int id : {app::kIdConnect, app::kIdDownload}) {
    testing::Click(window, id);
    if (!testing::WaitFor([&] { return !window.CommandRunning(); })) return 1;
  }
  if (prompts.Texts() != QStringList{QStringLiteral("文件下载完成！")}) {
    std::fprintf(stderr, "unexpected messages: %s\n", qPrintable(prompts.Texts().join(u'|')));
    return 1;
  }
  window.Control(app::kIdExit)->setFocus();
  QApplication::processEvents();
  return window.grab().save(args[1]) ? 0 : 1;
}
