#include "app/loader_app.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <memory>

#include "app/loader_dialog.h"
#include "app/operator_prompts.h"
#include "link/hid_backend.h"

namespace tessaline::app {

AppOptions LoaderApp::ParseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Download Intel HEX firmware images into a USB offline programmer."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(arguments);
  return {};
}

int LoaderApp::InitInstance() {
  std::unique_ptr<link::HidBackend> backend = link::MakeHidapiBackend();
  QtOperatorPrompts prompts;
  LoaderDialog dialog(*backend, prompts);
  dialog.exec();
  return 0;
}

}  // namespace tessaline::app
