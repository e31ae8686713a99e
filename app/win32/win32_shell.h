#pragma once
// The window shell's Windows side (shell/loader_app.h): the windows are Win32View's, each run
// by its own message loop, and the station's settings are kept in the user's part of the
// registry.

#include <windows.h>

#include <memory>
#include <string>

#include "app/win32/win32_view.h"
#include "shell/loader_app.h"

namespace tessaline::win32 {

class Win32Toolkit final : public shell::WindowToolkit {
 public:
  // `instance` holds the resources; `appName` is the caption of every message box.
  Win32Toolkit(HINSTANCE instance, std::u16string appName)
      : instance_(instance), appName_(std::move(appName)) {}

  presenter::Language UserLanguage() override { return UserInterfaceLanguage(); }
  std::unique_ptr<shell::ShellWindow> MakeWindow(shell::WindowKind kind,
                                                 presenter::Language language) override;

 private:
  HINSTANCE instance_;
  std::u16string appName_;
};

// Under HKEY_CURRENT_USER\Software\tessaline\station: Placement (a WINDOWPLACEMENT), Sound (a
// DWORD), Records and Trust (text).
class RegistrySettings final : public shell::KeptSettings {
 public:
  shell::StationSettings ReadStation() override;
  void KeepPlacement(const std::string& placement) override;
  void KeepSound(bool sound) override;
  void KeepRecords(const std::string& records) override;
  void KeepProduct(const std::string& product) override;
  void KeepPin(const std::string& pin) override;
  void KeepTrust(const std::string& trust) override;

 private:
  static std::string ReadText(const wchar_t* name);
  static void WriteText(const wchar_t* name, const std::string& text);
};

// Help, the version and command-line errors: to the standard stream when there is one (a
// console, a pipe, a file), else in a message box, since a window program has no console of its
// own.
void Say(const std::string& text, bool error);

}  // namespace tessaline::win32
