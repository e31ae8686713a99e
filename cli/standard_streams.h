#pragma once
// The command line's standard streams: made sure of before anything else is opened, and checked
// once the result is written.

#include <string>

namespace tessaline::cli {

// Opens standard input, output and error on the null device when the process was started with
// any of them closed, so that nothing the command opens later (the Ctrl-C wake signal, a device,
// a file) takes their numbers and receives the command's output. The platform's own file
// (standard_streams_posix.cpp, standard_streams_win32.cpp) does it.
void OpenMissingStandardStreams();

// Flushes standard output and tells whether everything written to it arrived; "" when it did,
// else why not ("No space left on device").
std::string StandardOutputFailure();

}  // namespace tessaline::cli
