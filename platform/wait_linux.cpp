// The portable wait on Linux: poll over file descriptors; the wake signal is a non-blocking
// self-pipe (write is async-signal-safe).

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "link/wait.h"

namespace tessaline::link {

WaitAnyResult WaitAny(std::span<const Waitable> objects, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::clamp(limit, std::chrono::milliseconds{0}, kNoLimit);
  std::vector<pollfd> fds;
  std::vector<std::size_t> index;
  fds.reserve(objects.size());
  index.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!objects[i].valid()) continue;
    fds.push_back({static_cast<int>(objects[i].native), POLLIN, 0});
    index.push_back(i);
  }
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int ms = static_cast<int>(std::clamp<long long>(left.count(), 0, 0x7fffffff));
    const int r = ::poll(fds.data(), fds.size(), ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return {WaitAnyOutcome::Failed, 0, OsError::Errno(errno)};
    }
    if (r == 0) {
      if (left.count() <= 0) return {WaitAnyOutcome::TimedOut, 0, {}};
      continue;  // woke a little early: wait out the rest
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents & POLLNVAL)
        return {WaitAnyOutcome::Failed, index[k], OsError::Errno(EBADF)};
      if (fds[k].revents != 0) return {WaitAnyOutcome::Ready, index[k], {}};
    }
  }
}

WakeSignal::WakeSignal() : handles_{-1, -1} {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    handles_[0] = fds[0];
    handles_[1] = fds[1];
  }
}

WakeSignal::~WakeSignal() {
  for (const auto fd : handles_) {
    if (fd >= 0) ::close(static_cast<int>(fd));
  }
}

void WakeSignal::Raise() noexcept {
  const int saved = errno;
  const char byte = 1;
  // A full pipe is raised already.
  [[maybe_unused]] const auto n = ::write(static_cast<int>(handles_[1]), &byte, 1);
  errno = saved;
}

void WakeSignal::Clear() noexcept {
  char buffer[64];
  while (::read(static_cast<int>(handles_[0]), buffer, sizeof buffer) > 0) {
  }
}

bool WakeSignal::Raised() const noexcept {
  pollfd p{static_cast<int>(handles_[0]), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

Waitable WakeSignal::waitable() const noexcept { return {handles_[0]}; }

}  // namespace tessaline::link
