#include "app/loader_app.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QShortcut>
#include <QTimer>
#include <memory>

#include "app/loader_dialog.h"
#include "app/operator_prompts.h"
#include "link/hid_backend.h"
#include "link/sim_programmer.h"

namespace tessaline::app {
namespace {

// The simulated programmer turns up this long after the window opens, as if plugged in.
constexpr int kSimulatedPlugDelayMs = 700;

// A simulated programmer that answers at the pace of a USB full-speed device.
link::sim::Options DemoProgrammer() {
  link::sim::Options options;
  options.reportDelay = std::chrono::milliseconds(1);
  return options;
}

}  // namespace

AppOptions LoaderApp::ParseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Download Intel HEX firmware images into a USB offline programmer."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption simulate(
      QStringLiteral("simulate"),
      QStringLiteral("Use a simulated programmer, plugged in shortly after start, instead of a "
                     "real one (also TESSALINE_SIMULATE=1). Ctrl+Shift+U unplugs and replugs it."));
  parser.addOption(simulate);
  parser.process(arguments);

  AppOptions options;
  options.simulate =
      parser.isSet(simulate) || qEnvironmentVariable("TESSALINE_SIMULATE") == QStringLiteral("1");
  return options;
}

int LoaderApp::InitInstance() {
  std::unique_ptr<link::HidBackend> backend;
  link::sim::SimBackend* simulated = nullptr;
  if (options_.simulate) {
    auto sim = std::make_unique<link::sim::SimBackend>();
    simulated = sim.get();
    backend = std::move(sim);
  } else {
    backend = link::MakeHidapiBackend();
  }

  QtOperatorPrompts prompts;
  LoaderDialog dialog(*backend, prompts);

  if (simulated) {
    auto path = std::make_shared<std::string>();
    QTimer::singleShot(kSimulatedPlugDelayMs, &dialog,
                       [simulated, path] { *path = simulated->Plug(DemoProgrammer()); });
    auto* unplug = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+U")), &dialog);
    QObject::connect(unplug, &QShortcut::activated, &dialog, [simulated, path] {
      if (path->empty()) {
        *path = simulated->Plug(DemoProgrammer());
      } else {
        simulated->Unplug(*path);
        path->clear();
      }
    });
  }

  dialog.exec();
  return 0;
}

}  // namespace tessaline::app
