// Ctrl-C on Linux: SIGINT and SIGTERM.

#include <csignal>

#include "cli/interrupt_cancel.h"

namespace tessaline::cli::interrupt_platform {
namespace {

struct sigaction g_previousInt, g_previousTerm;

extern "C" void OnInterrupt(int signo) {
  // From the second on, the next one ends the process the default way.
  if (NoteInterrupt() >= 2) std::signal(signo, SIG_DFL);
}

}  // namespace

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &g_previousInt);
  ::sigaction(SIGTERM, &action, &g_previousTerm);
}

void RestoreHandlers() {
  ::sigaction(SIGINT, &g_previousInt, nullptr);
  ::sigaction(SIGTERM, &g_previousTerm, nullptr);
}

}  // namespace tessaline::cli::interrupt_platform
