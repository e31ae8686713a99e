#pragma once
// The application: reads the command line, picks the device backend (the real programmer over
// hidapi, or a simulated one), runs the main window modally and ends when it closes.

#include <QStringList>

namespace tessaline::app {

struct AppOptions {
  // A simulated programmer instead of the real one, plugged in shortly after start: --simulate,
  // or TESSALINE_SIMULATE=1 in the environment.
  bool simulate = false;
};

class LoaderApp {
 public:
  // The application's name: the caption of every message box.
  static constexpr const char* kName = "tessaline";

  explicit LoaderApp(AppOptions options) : options_(options) {}
  // Runs the whole life of the window; returns the process exit code.
  int InitInstance();

  // Parses `arguments` (Qt's own options already taken out). Exits on --help and --version.
  static AppOptions ParseOptions(const QStringList& arguments);

 private:
  AppOptions options_;
};

}  // namespace tessaline::app
