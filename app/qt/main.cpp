// tessaline: the operator window.

#include <QCoreApplication>

#include "app/qt/loader_app.h"
#include "shell/loader_app.h"

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QString::fromLatin1(tessaline::shell::LoaderApp::kName));
  QCoreApplication::setApplicationVersion(QStringLiteral(TESSALINE_VERSION));
  return tessaline::app::RunWindowProgram(argc, argv);
}
