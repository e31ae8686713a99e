#pragma once
// The window program with no window toolkit in it, the same for every view: the main window,
// then the production station's window when the main window leads there (or at once with
// --station), the simulated programmers of --simulate, the exit code, and what the station's
// window keeps between runs. What differs between views is reached through WindowToolkit (making
// windows and running their UI loop) and KeptSettings (where the settings are kept).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend/backend_choice.h"
#include "link/hid_backend.h"
#include "presenter/catalogue.h"
#include "presenter/view.h"
#include "shell/window_options.h"
#include "sim/sim_backend.h"

namespace tessaline::shell {

enum class WindowKind { Main, Station };

// One window a view made: the presenter's View, and the UI loop that runs it.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual presenter::View& view() = 0;
  // Shows the window and runs the UI loop until the presenter ends it; returns the end code.
  virtual int Run() = 0;
  // For the simulated programmer: a call made once, `delay` after Run starts, and a key
  // (Ctrl+Shift+`key`, an upper-case ASCII letter) that makes a call each time it is pressed.
  virtual void RunAfter(std::chrono::milliseconds delay, std::function<void()> call) = 0;
  virtual void AddCtrlShiftKey(char key, std::function<void()> call) = 0;
  // The window's size and place (maximized or not) in the view's own form, and given back.
  virtual std::string Placement() const = 0;
  virtual void RestorePlacement(const std::string& placement) = 0;
};

class WindowToolkit {
 public:
  // The language the user's environment asks for, when --lang does not say.
  virtual presenter::Language UserLanguage() = 0;
  // Once, before the first window: the view's own words (its dialogs' buttons) in `language`.
  virtual void UseLanguage(presenter::Language /*language*/) {}
  // Null when the window could not be made; the view has said why.
  virtual std::unique_ptr<ShellWindow> MakeWindow(WindowKind kind,
                                                  presenter::Language language) = 0;

 protected:
  ~WindowToolkit() = default;
};

// What the station's window keeps between runs, in the user's own settings.
struct StationSettings {
  bool sound = true;      // its sound check box
  std::string records;    // the plant records' connection, its password masked
  std::string placement;  // ShellWindow::Placement; empty: never kept
  std::string product;    // the product whose released job the station loads
  std::string pin;        // the supervisor's PIN, only as its salted hash (SupervisorPin)
  std::string trust;      // the trust file (UTF-8 path): only jobs its keys signed; empty: none
};

class KeptSettings {
 public:
  // What was kept; the defaults above for what never was.
  virtual StationSettings ReadStation() = 0;
  virtual void KeepPlacement(const std::string& placement) = 0;
  virtual void KeepSound(bool sound) = 0;
  virtual void KeepRecords(const std::string& records) = 0;
  virtual void KeepProduct(const std::string& product) = 0;
  virtual void KeepPin(const std::string& pin) = 0;
  virtual void KeepTrust(const std::string& trust) = 0;

 protected:
  ~KeptSettings() = default;
};

// The device backend for the windows: the real one, or a simulated one with --simulate.
using BackendChooser = std::function<backend::BackendChoice(bool simulate)>;

class LoaderApp {
 public:
  // The application's name: the caption of every message box, the settings' name.
  static constexpr const char* kName = "tessaline";

  LoaderApp(WindowOptions options, WindowToolkit& toolkit, KeptSettings& settings,
            BackendChooser chooseBackend = backend::ChooseBackend);
  // Runs the whole life of the windows; returns the process exit code.
  int InitInstance();

 private:
  // Each runs its window until it closes and sets exitCode_ as its presenter gives it; the main
  // window's end code tells whether the station's window follows.
  int RunMainWindow(presenter::Language language, link::HidBackend& backend,
                    link::sim::SimBackend* simulated);
  void RunStationWindow(presenter::Language language, link::HidBackend& backend,
                        link::sim::SimBackend* simulated);

  WindowOptions options_;
  WindowToolkit& toolkit_;
  KeptSettings& settings_;
  BackendChooser chooseBackend_;
  int exitCode_ = 0;
};

}  // namespace tessaline::shell
