#include "cli/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

namespace tessaline::cli {

std::string StandardOutputFailure() {
  // The stream's buffer is the C library's (synchronised with stdio): the flush is where a full
  // disk or a closed pipe shows, and errno says which.
  errno = 0;
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout) && std::cout.good()) return "";
  return std::generic_category().message(error != 0 ? error : EIO);
}

}  // namespace tessaline::cli
