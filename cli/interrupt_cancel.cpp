#include "cli/interrupt_cancel.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tessaline::cli {
namespace {

// One instance at a time: the handler reaches these through statics.
std::atomic<bool> g_interrupted{false};
int g_pipe[2] = {-1, -1};
struct sigaction g_previousInt, g_previousTerm;

static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int signo) {
  const int saved = errno;
  g_interrupted.store(true);
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
  // The next one ends the process.
  std::signal(signo, SIG_DFL);
  errno = saved;
}

}  // namespace

InterruptCancel::InterruptCancel() {
  g_interrupted.store(false);
  if (::pipe(g_pipe) != 0) return;  // no cancellation, but the command still runs
  for (const int fd : g_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);

  forwarder_ = std::jthread([this, readFd = g_pipe[0]] {
    pollfd p{readFd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    // Woken by a signal, or by the destructor (which leaves the flag down).
    if (g_interrupted.load()) source_.request_stop();
  });

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &g_previousInt);
  ::sigaction(SIGTERM, &action, &g_previousTerm);
}

InterruptCancel::~InterruptCancel() {
  if (g_pipe[0] < 0) return;
  ::sigaction(SIGINT, &g_previousInt, nullptr);
  ::sigaction(SIGTERM, &g_previousTerm, nullptr);
  const char byte = 0;
  [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
  if (forwarder_.joinable()) forwarder_.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

link::Waitable InterruptCancel::waitable() const { return {g_pipe[0]}; }

bool InterruptCancel::interrupted() const { return g_interrupted.load(); }

}  // namespace tessaline::cli
