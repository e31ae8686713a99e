// Ctrl-C on Linux: SIGINT, and SIGTERM and SIGHUP (a service stopped, the terminal closed, an SSH
// connection dropped), which end the command the same way: every unit started is closed and
// recorded. A SIGHUP ignored when the command started (nohup) stays ignored: whoever started it
// asked for that. SIGINT and SIGTERM are taken whatever they were (a script's background job
// has SIGINT ignored, and its `kill -INT` still cancels it).

#include <csignal>
#include <iterator>

#include "cli/interrupt_cancel.h"

namespace tessaline::cli::interrupt_platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kSignals)];
bool g_taken[std::size(kSignals)];  // the handler is installed for it

extern "C" void OnInterrupt(int /*signo*/) {
  // From the second on, the next one of any of them ends the process the default way.
  if (NoteInterrupt() >= 2) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      if (g_taken[i]) ::sigaction(kSignals[i], &fallback, nullptr);
    }
  }
}

}  // namespace

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signo : kSignals) sigaddset(&action.sa_mask, signo);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], nullptr, &g_previous[i]);
    g_taken[i] = kSignals[i] != SIGHUP || g_previous[i].sa_handler != SIG_IGN;
    if (g_taken[i]) ::sigaction(kSignals[i], &action, nullptr);
  }
}

void RestoreHandlers() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (g_taken[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

// A signal's process ends only the default way, after the command: nothing waits for this.
void NoteFinished() {}

}  // namespace tessaline::cli::interrupt_platform
