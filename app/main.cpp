// tessaline: the operator window.

#include <QApplication>

#include "app/loader_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(tessaline::app::LoaderApp::kName));
  QApplication::setApplicationVersion(QStringLiteral(TESSALINE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("tessaline"));
  tessaline::app::LoaderApp app(tessaline::app::LoaderApp::ParseOptions(QApplication::arguments()));
  return app.InitInstance();
}
