// tessaline.exe: the operator window on Windows: the window shell (shell/loader_app.h) over the
// Windows window's views, from the wide command line.

#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app/win32/win32_shell.h"
#include "core/win32_text.h"
#include "shell/loader_app.h"
#include "shell/window_options.h"

namespace {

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

// The arguments in UTF-8, from the wide command line, so that any argument survives.
std::vector<std::string> Arguments() {
  int argc = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(tessaline::Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

const char* Environment(const char* name) { return std::getenv(name); }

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

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  using namespace tessaline;
  const auto parsed = shell::ParseWindowOptions(Arguments(), Environment);
  if (const auto* answer = std::get_if<shell::CommandLineAnswer>(&parsed)) {
    win32::Say(answer->text, answer->exitCode != 0);
    return answer->exitCode;
  }

  // Every standard control class of the common controls, the progress bar among them.
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), 0xFF};
  InitCommonControlsEx(&classes);
  const ComApartment com;

  win32::Win32Toolkit toolkit(instance, ApplicationName());
  win32::RegistrySettings settings;
  return shell::LoaderApp(std::get<shell::WindowOptions>(parsed), toolkit, settings).InitInstance();
}
