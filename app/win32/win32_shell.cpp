#include "app/win32/win32_shell.h"

#include <cstring>
#include <cwchar>
#include <filesystem>

#include "core/win32_text.h"
#include "presenter/station_template.h"
#include "presenter/window_template.h"

namespace tessaline::win32 {

namespace {

constexpr wchar_t kStationKey[] = L"Software\\tessaline\\station";

// A value of the station's key as it is stored; empty when there is none.
std::string ReadBytes(const wchar_t* name, DWORD types) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kStationKey, name, types, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0) {
    return {};
  }
  std::string bytes(size, '\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kStationKey, name, types, nullptr, bytes.data(), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  bytes.resize(size);
  return bytes;
}

void WriteBytes(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kStationKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;  // the window opens as it would the first time
  }
  RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

class Win32Window final : public shell::ShellWindow {
 public:
  explicit Win32Window(std::unique_ptr<Win32View> view) : view_(std::move(view)) {}

  presenter::View& view() override { return *view_; }
  int Run() override { return view_->Run(); }
  void RunAfter(std::chrono::milliseconds delay, std::function<void()> call) override {
    view_->RunAfter(delay, std::move(call));
  }
  void AddCtrlShiftKey(char key, std::function<void()> call) override {
    view_->AddCtrlShiftKey(static_cast<UINT>(key), std::move(call));
  }
  std::string Placement() const override { return view_->Placement(); }
  void RestorePlacement(const std::string& kept) override { view_->RestorePlacement(kept); }

 private:
  std::unique_ptr<Win32View> view_;
};

}  // namespace

std::unique_ptr<shell::ShellWindow> Win32Toolkit::MakeWindow(shell::WindowKind kind,
                                                             presenter::Language language) {
  Win32View::Options options;
  options.language = language;
  options.appName = appName_;
  auto view = std::make_unique<Win32View>(instance_,
                                          kind == shell::WindowKind::Station
                                              ? presenter::StationWindowTemplate()
                                              : presenter::MainWindowTemplate(),
                                          options);
  if (view->window() == nullptr) {
    Say("tessaline: the window could not be created (error " + std::to_string(GetLastError()) +
            ")\n",
        true);
    return nullptr;
  }
  return std::make_unique<Win32Window>(std::move(view));
}

shell::StationSettings RegistrySettings::ReadStation() {
  shell::StationSettings kept;
  DWORD sound = 1;
  const std::string soundBytes = ReadBytes(L"Sound", RRF_RT_REG_BINARY | RRF_RT_REG_DWORD);
  if (soundBytes.size() == sizeof sound) std::memcpy(&sound, soundBytes.data(), sizeof sound);
  kept.sound = sound != 0;
  kept.placement = ReadBytes(L"Placement", RRF_RT_REG_BINARY | RRF_RT_REG_DWORD);
  kept.records = ReadText(L"Records");
  kept.product = ReadText(L"Product");
  kept.pin = ReadText(L"Pin");
  kept.trust = ReadText(L"Trust");
  return kept;
}

std::string RegistrySettings::ReadText(const wchar_t* name) {
  const std::string text = ReadBytes(name, RRF_RT_REG_SZ);
  std::wstring wide(text.size() / sizeof(wchar_t), L'\0');
  std::memcpy(wide.data(), text.data(), wide.size() * sizeof(wchar_t));
  wide.resize(wcsnlen(wide.c_str(), wide.size()));
  return Utf8FromWide(wide);
}

void RegistrySettings::KeepPlacement(const std::string& placement) {
  if (placement.empty()) return;
  WriteBytes(L"Placement", REG_BINARY, placement.data(), static_cast<DWORD>(placement.size()));
}

void RegistrySettings::KeepSound(bool sound) {
  const DWORD value = sound ? 1u : 0u;
  WriteBytes(L"Sound", REG_DWORD, &value, sizeof value);
}

void RegistrySettings::KeepRecords(const std::string& records) { WriteText(L"Records", records); }

void RegistrySettings::KeepProduct(const std::string& product) { WriteText(L"Product", product); }

void RegistrySettings::KeepPin(const std::string& pin) {
  // Only ever the salted hash; no PIN: no value at all.
  if (pin.empty()) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kStationKey, L"Pin");
  } else {
    WriteText(L"Pin", pin);
  }
}

void RegistrySettings::KeepTrust(const std::string& trust) { WriteText(L"Trust", trust); }

void RegistrySettings::WriteText(const wchar_t* name, const std::string& text) {
  const std::wstring wide = WideFromUtf8(text);
  WriteBytes(name, REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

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

}  // namespace tessaline::win32
