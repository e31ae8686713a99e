// The command line on Windows.

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "cli/platform.h"
#include "core/win32_text.h"

// Windows 10's console flag; older consoles refuse it, and the displays then draw plainly.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace tessaline::cli {
namespace {

HANDLE StandardError() { return ::GetStdHandle(STD_ERROR_HANDLE); }

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

TerminalSetup::TerminalSetup() {
  // 0 without a console (output to a file or a pipe): nothing to set then.
  savedCodePage_ = ::GetConsoleOutputCP();
  if (savedCodePage_ != 0) ::SetConsoleOutputCP(CP_UTF8);
  DWORD mode = 0;
  if (::GetConsoleMode(StandardError(), &mode) && !(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    savedMode_ = mode;
    restoreMode_ =
        ::SetConsoleMode(StandardError(), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
}

TerminalSetup::~TerminalSetup() {
  if (restoreMode_) ::SetConsoleMode(StandardError(), savedMode_);
  if (savedCodePage_ != 0) ::SetConsoleOutputCP(savedCodePage_);
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(StandardError(), &mode) != 0;
}

int StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(StandardError(), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

bool StderrTakesControlSequences() {
  DWORD mode = 0;
  return ::GetConsoleMode(StandardError(), &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// In English like every other message, where Windows has the English text; in the system's
// language otherwise. The number is kept for looking it up.
std::string OsErrorText(int osError) {
  const auto code = static_cast<DWORD>(osError);
  wchar_t* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length =
      ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) {
    length =
        ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  }
  std::string words;
  if (length != 0 && text) {
    std::wstring_view view(text, length);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ' ||
                             view.back() == L'.')) {
      view.remove_suffix(1);
    }
    words = Utf8FromWide(view);
  }
  if (text) ::LocalFree(text);
  if (words.empty()) words = "Windows error";
  return words + " (error " + std::to_string(code) + ")";
}

std::string_view SeeAttachedHint() {
  return "that Device Manager lists it under Human Interface Devices (hardware id "
         "HID\\VID_10C4&PID_8468)";
}

std::string_view PermissionHint() {
  return "another program holds it open (another download tool, a second tessaline-cli): close "
         "that program and try again";
}

std::string_view PermissionExitMeaning() { return "another program holds it"; }

}  // namespace tessaline::cli
