// The standard streams on Windows. A stream the process was started without is opened on NUL,
// so that writing to it is not an error (as /dev/null on Linux). All three are binary: the C
// runtime would otherwise write CR LF for every LF (JSON and text read by scripts stay as
// written) and stop reading input at a Ctrl-Z.

#include <windows.h>
// after windows.h
#include <fcntl.h>
#include <io.h>

#include <algorithm>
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

// A write to a pipe nobody reads fails with an error on Windows already: no signal to set aside.
void TakeClosedPipesAsErrors() {}

// Through the handle behind descriptor 1, so that a failure comes with Windows' own reason.
OsError WriteAllToStandardOutput(std::string_view data) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(1));
  if (handle == INVALID_HANDLE_VALUE) return OsError::Win32(ERROR_INVALID_HANDLE);
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 20));
    if (!::WriteFile(handle, data.data(), chunk, &n, nullptr)) {
      const DWORD error = ::GetLastError();
      return OsError::Win32(error != 0 ? error : ERROR_WRITE_FAULT);
    }
    if (n == 0) return OsError::Win32(ERROR_WRITE_FAULT);
    data.remove_prefix(n);
  }
  return {};
}

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(1)), &mode) != 0;
}

}  // namespace tessaline::cli
