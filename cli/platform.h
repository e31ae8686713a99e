#pragma once
// What the command line does differently per platform, each in the platform's own file
// (platform_posix.cpp, platform_win32.cpp, chosen by the build): its arguments, the terminal it
// draws progress on, the words for an operating system error, and the advice that names the
// platform's own tools.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::cli {

// The command's arguments as UTF-8, the program's name first. On Windows they are taken from the
// wide command line (the narrow `argv` has every name beyond the code page already garbled).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The environment variable `name` as UTF-8 (on Windows from the wide environment); nullopt when
// it is not set.
std::optional<std::string> EnvironmentUtf8(const char* name);

// Prepares the terminal for the command and puts it back as it was when the command ends. On
// Windows the console shows UTF-8 output (file names and texts beyond ASCII as they are) and
// takes control sequences where it can (Windows 10 and later); nothing to do on Linux.
class TerminalSetup {
 public:
  TerminalSetup();
  ~TerminalSetup();
  TerminalSetup(const TerminalSetup&) = delete;
  TerminalSetup& operator=(const TerminalSetup&) = delete;

 private:
  // What the Windows form puts back; the Linux form has nothing to keep.
  [[maybe_unused]] unsigned savedCodePage_ = 0;
  [[maybe_unused]] unsigned long savedMode_ = 0;
  [[maybe_unused]] bool restoreMode_ = false;
};

// True when standard error is a terminal (a console on Windows) that a person watches.
bool StderrIsTerminal();
// Its width in columns; 80 when it cannot tell.
int StderrColumns();
// True when standard error is a terminal that takes control sequences (clear the line, move the
// cursor up): the live displays need them. A console that cannot (before Windows 10) gets plain
// lines instead.
bool StderrTakesControlSequences();

// Advice that names the platform's own tools, to follow a message.
// What to check to see whether the system sees the programmer at all ("check " comes before it).
std::string_view SeeAttachedHint();
// What to do when the programmer at `node` may not be opened (exit code 6): on Linux after the
// core's finding of which of the udev rule's ways in failed (link::FindPermissionCase).
std::string PermissionHint(const std::string& node);
// The short form, for the list of exit codes.
std::string_view PermissionExitMeaning();

}  // namespace tessaline::cli
