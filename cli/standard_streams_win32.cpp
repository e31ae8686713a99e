// The standard streams on Windows. A stream the process was started without is opened on NUL,
// so that writing to it is not an error (as /dev/null on Linux). All three are binary: the C
// runtime would otherwise write CR LF for every LF (JSON and text read by scripts stay as
// written) and stop reading input at a Ctrl-Z.

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "cli/standard_streams.h"

namespace tessaline::cli {

void OpenMissingStandardStreams() {
  struct Stream {
    std::FILE* file;
    const char* mode;
  };
  for (const Stream& s : {Stream{stdin, "rb"}, Stream{stdout, "wb"}, Stream{stderr, "wb"}}) {
    // Without a handle behind it, the C runtime gives the stream no descriptor.
    if (_fileno(s.file) < 0) std::freopen("NUL", s.mode, s.file);
    if (_fileno(s.file) >= 0) _setmode(_fileno(s.file), _O_BINARY);
  }
}

}  // namespace tessaline::cli
