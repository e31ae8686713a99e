// The command line on Linux.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "cli/platform.h"

namespace tessaline::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentUtf8(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

TerminalSetup::TerminalSetup() = default;
TerminalSetup::~TerminalSetup() = default;

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

int StderrColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool StderrTakesControlSequences() { return StderrIsTerminal(); }

std::string_view SeeAttachedHint() { return "`lsusb -d 10c4:8468`"; }

std::string_view PermissionHint() {
  return "install the udev rule 70-tessaline.rules (README, \"Linux permissions\"), then unplug "
         "and replug the programmer";
}

std::string_view PermissionExitMeaning() { return "install the udev rule"; }

}  // namespace tessaline::cli
