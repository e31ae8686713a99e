#pragma once
// The application: reads the command line, picks the language and the device backend (the real
// programmer over hidapi, or a simulated one), runs the window with its presenter modally and
// ends when it closes.

#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>

#include "link/hid_backend.h"
#include "presenter/catalogue.h"
#include "sim/sim_backend.h"

namespace tessaline::app {

struct AppOptions {
  // A simulated programmer instead of the real one, plugged in shortly after start: --simulate,
  // or TESSALINE_SIMULATE=1 in the environment.
  bool simulate = false;
  // --lang zh|en; otherwise the environment decides (presenter/language.h).
  std::optional<presenter::Language> language;
  // --station: the production station's window instead of the main window (which also leads
  // there through its context menu); --log FILE: the station's unit log.
  bool station = false;
  std::optional<std::filesystem::path> log;
  // --no-sound: no warning sound when a station's unit fails (the window's check box otherwise
  // starts as it was left).
  bool noSound = false;
  // --job JOB.tjob: image and chip from the job, their choice locked, in either window.
  std::optional<std::filesystem::path> job;
  // --records CONN: the station's plant records, instead of the connection its window keeps.
  std::optional<std::string> records;
};

class LoaderApp {
 public:
  // The application's name: the caption of every message box.
  static constexpr const char* kName = "tessaline";

  explicit LoaderApp(AppOptions options) : options_(options) {}
  // Runs the whole life of the window; returns the process exit code.
  int InitInstance();

  // Answers --help and --version, which need no display, before the window's application
  // exists: prints and exits when the command line asks for either, and returns otherwise.
  static void AnswerWithoutDisplay(int argc, char** argv);

  // Parses `arguments` (Qt's own options already taken out). Exits on --help and --version, and
  // with exit code 2 on a usage error (an option it does not know, a language it does not know).
  static AppOptions ParseOptions(const QStringList& arguments);

  // Installs the translation of the window's own words (its dialogs' buttons) for `language`.
  static void InstallTranslation(presenter::Language language);

 private:
  // Each runs its window until it closes; the main window's end code tells whether the
  // station's window follows.
  // Each sets exitCode_ as its presenter gives it.
  int RunMainWindow(presenter::Language language, link::HidBackend& backend,
                    link::sim::SimBackend* simulated);
  void RunStationWindow(presenter::Language language, link::HidBackend& backend,
                        link::sim::SimBackend* simulated);

  AppOptions options_;
  int exitCode_ = 0;
};

}  // namespace tessaline::app
