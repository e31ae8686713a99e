// The command line on Windows.

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdlib>

#include "cli/platform.h"
#include "core/win32_text.h"

// Windows 10's console flag; older consoles refuse it, and the displays then draw plainly.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace tessaline::cli {
namespace {

// The handle belongs to the process and is not closed by its users here.
HANDLE StandardError() { return ::GetStdHandle(STD_ERROR_HANDLE); }

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  // One allocation holds the array and its strings, so a single LocalFree releases both, after the
  // strings have been copied.
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // If Windows cannot split the command line, the narrow arguments are used as they are.
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

std::optional<std::string> EnvironmentUtf8(const char* name) {
  const std::wstring wideName = WideFromUtf8(name);
  const wchar_t* value = ::_wgetenv(wideName.c_str());
  if (value == nullptr) return std::nullopt;
  return Utf8FromWide(value);
}

TerminalSetup::TerminalSetup() {
  // 0 without a console (output to a file or a pipe): nothing to set then.
  savedCodePage_ = ::GetConsoleOutputCP();
  if (savedCodePage_ != 0) ::SetConsoleOutputCP(CP_UTF8);
  DWORD mode = 0;
  // The call fails when standard error is not a console, and the mode then stays alone. A flag
  // that was already on is not recorded either, so the destructor leaves it on.
  if (::GetConsoleMode(StandardError(), &mode) && !(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    savedMode_ = mode;
    // This becomes true only if the console accepted the flag, so a refused change is not undone
    // later.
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
  // A console mode can be read only from a console handle, so a file or a pipe gives false.
  return ::GetConsoleMode(StandardError(), &mode) != 0;
}

int StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(StandardError(), &info)) return 80;
  // The window's edges are inclusive, hence the 1: Left 0 and Right 119 make 120 columns. The
  // visible window counts, as the screen buffer may be wider.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

bool StderrTakesControlSequences() {
  DWORD mode = 0;
  // This reads the mode as it is now, so the answer can change once TerminalSetup has turned the
  // flag on.
  return ::GetConsoleMode(StandardError(), &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::string_view SeeAttachedHint() {
  return "that Device Manager lists it under Human Interface Devices (hardware id "
         "HID\\VID_10C4&PID_8468)";
}

std::string PermissionHint(const std::string& /*node*/) {
  return "another program holds it open (another download tool, a second tessaline-cli): close "
         "that program and try again";
}

std::string_view PermissionExitMeaning() { return "another program holds it"; }

}  // namespace tessaline::cli
