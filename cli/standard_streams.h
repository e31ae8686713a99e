#pragma once
// The command line's standard streams: made sure of before anything else is opened, and
// standard output written through a buffer of the program's own, so that a write that fails is
// seen where it fails.

#include <string>
#include <string_view>

#include "core/os_error.h"

namespace tessaline::cli {

// Opens standard input, output and error on the null device when the process was started with
// any of them closed, so that nothing the command opens later (the Ctrl-C wake signal, a device,
// a file) takes their numbers and receives the command's output. The platform's own file
// (standard_streams_posix.cpp, standard_streams_win32.cpp) does it.
void OpenMissingStandardStreams();

// A closed pipe (`tessaline-cli ... | head -1`) makes a write fail like any other failed write,
// instead of ending the process without a word (SIGPIPE on Linux; nothing to do on Windows).
void TakeClosedPipesAsErrors();

// Standard output while the command runs: std::cout writes into a buffer of the program's own
// in front of descriptor 1, so that the first write that fails (a full disk, a closed pipe) is
// seen where it fails, with the system's reason. From then on nothing more is written and
// std::cout is bad, so that a command can stop. On a terminal every output is written at once
// (lines stay in order with standard error). Made by main before any verb runs; its end flushes
// and puts std::cout back.
class StandardOutput {
 public:
  StandardOutput();
  ~StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
};

// Writes `text` to standard output at once (lines a reader follows as they come, the station's
// units), from any thread. False when the output failed, now or before.
bool WriteStandardOutput(std::string_view text);

// Flushes standard output and, the first time it is asked after a write failed, says why ("No
// space left on device"); "" when everything arrived, or when the failure was taken already. A
// verb that reports the failure in its own words takes it; main reports one that is left.
std::string TakeStandardOutputFailure();

// The platform's part. Writes all of `data` to standard output (descriptor 1); no error, or the
// error of the write that failed.
OsError WriteAllToStandardOutput(std::string_view data);
// True when standard output is a terminal (a console on Windows).
bool StandardOutputIsTerminal();

}  // namespace tessaline::cli
