// The command line on Linux.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "cli/platform.h"
#include "core/printable_text.h"
#include "link/permission_case.h"

namespace tessaline::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // The bytes are copied without conversion or check, so an argument that is not valid UTF-8 is
  // passed on as it was given.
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
  // The call can succeed and still report 0 columns, so the width is tested too before it is used.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Being a terminal is enough here; TERM is not consulted.
bool StderrTakesControlSequences() { return StderrIsTerminal(); }

std::string_view SeeAttachedHint() { return "`lsusb -d 10c4:8468`"; }

std::string PermissionHint(const std::string& node) {
  const link::PermissionFinding finding =
      node.empty() ? link::PermissionFinding{} : link::FindPermissionCase(node);
  const std::string user = finding.user.empty() ? "$USER" : PrintableText(finding.user);
  const std::string reload =
      "`sudo udevadm control --reload-rules && sudo udevadm trigger`, then unplug and replug the "
      "programmer";
  const std::string join = "`sudo usermod -aG plugdev " + user + "`, then log in again";
  switch (finding.kind) {
    case link::PermissionCase::NoRule:
      return "no udev rule gives it to you: install the rule 70-tessaline.rules (the tessaline "
             "package does; README, \"Linux permissions\"), then unplug and replug the programmer";
    case link::PermissionCase::RuleNotApplied:
      return "the udev rule 70-tessaline.rules is installed but did not apply to " +
             PrintableText(node) + ": reload the rules with " + reload;
    case link::PermissionCase::NoGroup:
      return "the udev rule 70-tessaline.rules is installed, but the system has no group plugdev: "
             "make it with `sudo groupadd --system plugdev`, reload the rules with " +
             reload + "; then " + join;
    case link::PermissionCase::NotInGroup:
      return "the udev rule gives the programmer to the user at the seat and to the group "
             "plugdev, and " +
             user + " is neither: add the user to the group with " + join;
    case link::PermissionCase::GroupNotYet:
      return user +
             " is in the group plugdev, but this session began before that: log out and "
             "in again (or run the command under `sg plugdev`)";
    case link::PermissionCase::Unknown:
      break;
  }
  if (node.empty()) {
    return "install the udev rule 70-tessaline.rules (README, \"Linux permissions\"), then unplug "
           "and replug the programmer";
  }
  return "check `ls -l " + PrintableText(node) + "` and `getfacl " + PrintableText(node) +
         "`, and the udev rule 70-tessaline.rules (README, \"Linux permissions\")";
}

std::string_view PermissionExitMeaning() {
  return "install the udev rule, or join the group plugdev";
}

}  // namespace tessaline::cli
