// The standard streams on Linux: descriptors 0, 1 and 2.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/standard_streams.h"

namespace tessaline::cli {

void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number: this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

void TakeClosedPipesAsErrors() {
  // A write to a pipe nobody reads any more then fails with EPIPE, as a full disk fails with
  // ENOSPC, and the command says so and ends with its exit code.
  std::signal(SIGPIPE, SIG_IGN);
}

OsError WriteAllToStandardOutput(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return OsError::Errno(n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

}  // namespace tessaline::cli
