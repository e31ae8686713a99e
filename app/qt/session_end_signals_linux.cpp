#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "app/qt/session_end_signals.h"
#include "app/qt/template_view.h"

namespace tessaline::app {
namespace {

// The pipe's writing end, for the handler, and the handlers between their start and their end
// (a signal may be handled on any thread, while the instance ends).
std::atomic<int> g_wake{-1};
std::atomic<unsigned> g_running{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

extern "C" void OnSessionEndSignal(int /*signo*/) {
  const int saved = errno;
  g_running.fetch_add(1);  // before the descriptor is looked up: see the destructor
  const char byte = 1;
  // A full pipe already holds a wake-up: nothing is lost.
  if (const int fd = g_wake.load(); fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  g_running.fetch_sub(1);
  errno = saved;
}

}  // namespace

SessionEndSignals::SessionEndSignals(TemplateView& window) {
  // Without the pipe the signals keep their default (the process ends), as before.
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [this, &window] {
    char bytes[64];
    bool came = false;
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) came = true;
    if (came) window.EndSession();
  });
  g_wake.store(pipe_[1]);
  struct sigaction action {};
  action.sa_handler = OnSessionEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &previousTerm_);
  ::sigaction(SIGHUP, &action, &previousHup_);
  // A SIGHUP ignored when the window started (nohup) stays ignored.
  if (previousHup_.sa_handler == SIG_IGN) ::sigaction(SIGHUP, &previousHup_, nullptr);
  installed_ = true;
}

SessionEndSignals::~SessionEndSignals() {
  if (installed_) {
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGHUP, &previousHup_, nullptr);
  }
  // A handler under way on another thread may still write to the pipe, and its descriptor's
  // number must not go to another file before it is done. A handler runs for microseconds and
  // has no way to tell its end that is safe in a signal handler but the counter, so this rare
  // wait looks at it every millisecond, for a second at most.
  g_wake.store(-1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (g_running.load() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  notifier_.reset();
  for (const int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace tessaline::app
