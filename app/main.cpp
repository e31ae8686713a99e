// tessaline: the operator window.

#include <QApplication>

#include "app/loader_app.h"
#include "app/window_application.h"

int main(int argc, char** argv) {
  using tessaline::app::LoaderApp;
  QCoreApplication::setApplicationName(QString::fromLatin1(LoaderApp::kName));
  QCoreApplication::setApplicationVersion(QStringLiteral(TESSALINE_VERSION));
  // Help and the version need no display; the window does, and says so when there is none.
  LoaderApp::AnswerWithoutDisplay(argc, argv);
  const auto application = tessaline::app::MakeWindowApplication(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("tessaline"));
  LoaderApp app(LoaderApp::ParseOptions(QApplication::arguments()));
  return app.InitInstance();
}
