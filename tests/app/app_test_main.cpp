// The window's tests run in one QApplication, on the offscreen platform unless told otherwise.

#include <gtest/gtest.h>

#include <QApplication>

#include "shell/loader_app.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(tessaline::shell::LoaderApp::kName));
  return RUN_ALL_TESTS();
}
