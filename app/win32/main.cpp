// tessaline.exe: the operator window on Windows. Reads the command line, picks the device backend
// (the programmer through the HID class driver, or a simulated one), runs the window and ends
// when it closes.

#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>
#include <objbase.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/win32/win32_view.h"
#include "cli/path_option.h"
#include "core/utf8_path.h"
#include "core/win32_text.h"
#include "link/hid_backend.h"
#include "presenter/demo_programmers.h"
#include "presenter/language.h"
#include "presenter/loader_presenter.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "presenter/window_template.h"
#include "sim/backend_choice.h"
#include "sim/sim_arrivals.h"
#include "sim/sim_backend.h"

namespace {

using tessaline::Utf8FromWide;
using tessaline::WideFromUtf8;
using tessaline::presenter::Language;

struct AppOptions {
  // A simulated programmer instead of the real one, plugged in shortly after start: --simulate,
  // or TESSALINE_SIMULATE=1 in the environment.
  bool simulate = false;
  // --lang; the user's UI language when not given.
  std::optional<Language> language;
  // --station: the production station's window instead of the main window (which also leads
  // there through its menus); --log FILE: the station's unit log.
  bool station = false;
  std::filesystem::path log;
  // --no-sound: no warning sound when a station's unit fails (the window's check box otherwise
  // starts as it was left).
  bool noSound = false;
  // --job JOB.tjob: image and chip from the job, their choice locked, in either window.
  std::filesystem::path job;
  // --records CONN: the station's plant records, instead of the connection its window keeps.
  std::optional<std::string> records;
};

// The station window's settings, kept in the user's part of the registry: its placement (size,
// place, maximized), its sound check box and the plant records' connection (its password
// masked).
constexpr wchar_t kStationKey[] = L"Software\\tessaline\\station";

template <class T>
bool ReadSetting(const wchar_t* name, T& value) {
  DWORD size = sizeof value;
  return RegGetValueW(HKEY_CURRENT_USER, kStationKey, name, RRF_RT_REG_BINARY | RRF_RT_REG_DWORD,
                      nullptr, &value, &size) == ERROR_SUCCESS &&
         size == sizeof value;
}

void WriteSettingBytes(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kStationKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;  // the window opens as it would the first time
  }
  RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

template <class T>
void WriteSetting(const wchar_t* name, DWORD type, const T& value) {
  WriteSettingBytes(name, type, &value, sizeof value);
}

std::string ReadTextSetting(const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kStationKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kStationKey, name, RRF_RT_REG_SZ, nullptr, text.data(),
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  text.resize(wcsnlen(text.c_str(), text.size()));
  return Utf8FromWide(text);
}

void WriteTextSetting(const wchar_t* name, const std::string& value) {
  const std::wstring wide = WideFromUtf8(value);
  WriteSettingBytes(name, REG_SZ, wide.c_str(),
                    static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

// The application's name: the executable's file name without its extension.
std::u16string ApplicationName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return u"tessaline";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::wstring stem = std::filesystem::path(path).stem().wstring();
  return std::u16string(stem.begin(), stem.end());
}

// Help, the version and command-line errors: to the standard stream when there is one (a
// console, a pipe, a file), else in a message box, since a window program has no console of its
// own.
void Say(const std::string& text, bool error) {
  const HANDLE stream = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (stream != nullptr && stream != INVALID_HANDLE_VALUE &&
      WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
    return;
  }
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
      const std::wstring wide = WideFromUtf8(text);
      WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
      CloseHandle(console);
      FreeConsole();
      return;
    }
    FreeConsole();
  }
  MessageBoxW(nullptr, WideFromUtf8(text).c_str(), L"tessaline",
              MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

int WindowFailed() {
  Say("tessaline: the window could not be created (error " + std::to_string(GetLastError()) + ")\n",
      true);
  return 1;
}

// Parses the command line (from its wide form, so that any argument survives); returns the exit
// code when the program ends here (--help, --version, a usage error).
std::optional<int> ParseCommandLine(AppOptions& options) {
  int argc = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());

  CLI::App app{"Download Intel HEX firmware images into a USB offline programmer.", "tessaline"};
  app.set_version_flag("--version", std::string("tessaline ") + TESSALINE_VERSION);
  app.add_flag("--simulate", options.simulate,
               "Use a simulated programmer, plugged in shortly after start, instead of a real one "
               "(also TESSALINE_SIMULATE=1). Ctrl+Shift+U unplugs and replugs it.");
  std::string language;
  app.add_option("--lang", language,
                 "The window's language: zh (Chinese) or en (English); the user's Windows display "
                 "language when not given")
      ->check(CLI::IsMember({"zh", "en"}));
  app.add_flag("--station", options.station,
               "The production station's window: every programmer plugged in is loaded at once, "
               "with a record of every unit");
  app.add_flag("--no-sound", options.noSound,
               "No warning sound when a unit fails at the station (its window's check box turns "
               "it on and off too)");
  tessaline::cli::AddPathOption(
      app, "--log", options.log,
      "The station's unit log (JSON Lines); %LOCALAPPDATA%\\tessaline\\units.jsonl when not "
      "given")
      ->type_name("FILE");
  tessaline::cli::AddPathOption(
      app, "--job", options.job,
      "Take the image and the chip from this approved job (tessaline-cli job create); the file "
      "and the model cannot be changed in the window. A job that is damaged or changed is "
      "refused: nothing is downloaded, and the program ends with exit code 3")
      ->type_name("JOB.tjob");
  app.add_option("--records", options.records,
                 "The station's plant records: every unit's record also goes to the table "
                 "tessaline_units of this ODBC connection string or data source (instead of the "
                 "one the station's window keeps)")
      ->type_name("CONN");
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    const int code = app.exit(e, out, err);
    Say(code == 0 ? out.str() : err.str(), code != 0);
    return code == 0 ? 0 : 2;
  }
  if (!language.empty()) options.language = tessaline::presenter::ParseLanguage(language);
  wchar_t simulate[4] = {};
  if (GetEnvironmentVariableW(L"TESSALINE_SIMULATE", simulate, 4) == 1 && simulate[0] == L'1') {
    options.simulate = true;
  }
  return std::nullopt;
}

// COM for the file dialog's shell views, for the life of the window.
class ComApartment {
 public:
  ComApartment()
      : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ~ComApartment() {
    if (ok_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool ok_;
};

// Each runs its window until it closes. The main window's end code tells whether the station's
// window follows; the programmer it had open is let go by then.
// Each sets `exitCode` as its presenter gives it.
int RunMainWindow(HINSTANCE instance, const tessaline::win32::Win32View::Options& viewOptions,
                  tessaline::link::HidBackend& backend, tessaline::link::sim::SimBackend* simulated,
                  const AppOptions& options, int& exitCode) {
  using namespace tessaline;
  win32::Win32View view(instance, presenter::MainWindowTemplate(), viewOptions);
  if (view.window() == nullptr) return exitCode = WindowFailed();
  presenter::PresenterOptions presenterOptions;
  presenterOptions.language = viewOptions.language;
  presenterOptions.job = options.job;
  presenter::LoaderPresenter presenter(view, backend, presenterOptions);

  if (simulated) {
    auto path = std::make_shared<std::string>();
    view.RunAfter(presenter::kDemoPlugDelay,
                  [simulated, path] { *path = simulated->Plug(presenter::DemoProgrammer()); });
    view.AddCtrlShiftKey('U', [simulated, path] {
      if (path->empty()) {
        *path = simulated->Plug(presenter::DemoProgrammer());
      } else {
        simulated->Unplug(*path);
        path->clear();
      }
    });
  }
  const int end = view.Run();
  exitCode = presenter.exitCode();
  return end;
}

void RunStationWindow(HINSTANCE instance, const tessaline::win32::Win32View::Options& viewOptions,
                      tessaline::link::HidBackend& backend,
                      tessaline::link::sim::SimBackend* simulated, const AppOptions& options,
                      int& exitCode) {
  using namespace tessaline;
  win32::Win32View view(instance, presenter::StationWindowTemplate(), viewOptions);
  if (view.window() == nullptr) {
    exitCode = WindowFailed();
    return;
  }
  presenter::StationPresenterOptions presenterOptions;
  presenterOptions.language = viewOptions.language;
  presenterOptions.log = options.log;
  DWORD sound = 1;
  ReadSetting(L"Sound", sound);
  presenterOptions.soundOnFailure = !options.noSound && sound != 0;
  presenterOptions.job = options.job;
  presenterOptions.records = options.records.value_or(ReadTextSetting(L"Records"));
  presenter::StationPresenter presenter(view, backend, presenterOptions);
  // The size and place the operator left it at, maximized or not; shown as Run shows it.
  WINDOWPLACEMENT placement{};
  if (ReadSetting(L"Placement", placement) && placement.length == sizeof placement) {
    placement.showCmd = placement.showCmd == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement.flags = 0;
    SetWindowPlacement(view.window(), &placement);
  }
  if (simulated) link::sim::StartArrivals(*simulated, presenter::DemoArrivals());
  view.Run();
  placement = {};
  placement.length = sizeof placement;
  if (GetWindowPlacement(view.window(), &placement)) {
    WriteSetting(L"Placement", REG_BINARY, placement);
  }
  if (!options.noSound) {
    WriteSetting(L"Sound", REG_DWORD, DWORD{presenter.soundOnFailure() ? 1u : 0u});
  }
  if (!options.records) WriteTextSetting(L"Records", presenter.recordsSetting());
  exitCode = presenter.exitCode();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  using namespace tessaline;
  AppOptions options;
  if (const std::optional<int> code = ParseCommandLine(options)) return *code;

  // Every standard control class of the common controls, the progress bar among them.
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), 0xFF};
  InitCommonControlsEx(&classes);
  const ComApartment com;

  const link::sim::BackendChoice chosen = link::sim::ChooseBackend(options.simulate);

  win32::Win32View::Options viewOptions;
  viewOptions.language = options.language.value_or(win32::UserInterfaceLanguage());
  viewOptions.appName = ApplicationName();
  int exitCode = 0;
  if (!options.station && RunMainWindow(instance, viewOptions, *chosen.backend, chosen.simulated,
                                        options, exitCode) != presenter::kEndForStation) {
    return exitCode;
  }
  RunStationWindow(instance, viewOptions, *chosen.backend, chosen.simulated, options, exitCode);
  return exitCode;
}
