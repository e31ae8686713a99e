// Ctrl-C on Windows: the console's control handler. Windows calls it on a thread of its own, for
// Ctrl-C and Ctrl-Break (and wine for SIGINT), and when the console is closed or the user logs
// off or the system shuts down. It notes the interrupt. From the third Ctrl-C on it passes the
// event on, and the default handler ends the process. For a close, logoff or shutdown Windows
// ends the process as soon as the handler returns: it returns once the command's records are
// written, or after a few seconds.

#include "cli/interrupt_cancel_win32.h"

#include "cli/interrupt_cancel.h"

namespace tessaline::cli::interrupt_platform {
namespace {

// Set once the command's records are written. Made once and kept for the whole process: a
// handler may still wait on it while the instance that set it ends.
HANDLE FinishedEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnControl(DWORD event) { return HandleConsoleControl(event, kEndOfConsoleLimit); }

}  // namespace

BOOL HandleConsoleControl(DWORD event, std::chrono::milliseconds limit) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return NoteInterrupt() >= 3 ? FALSE : TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      NoteInterrupt();
      // Without the event (no handle left) there is nothing to wait on: the process ends now.
      if (const HANDLE finished = FinishedEvent()) {
        ::WaitForSingleObject(finished, static_cast<DWORD>(limit.count()));
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void InstallHandlers() {
  if (const HANDLE finished = FinishedEvent()) ::ResetEvent(finished);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void RestoreHandlers() { ::SetConsoleCtrlHandler(OnControl, FALSE); }

void NoteFinished() {
  if (const HANDLE finished = FinishedEvent()) ::SetEvent(finished);
}

}  // namespace tessaline::cli::interrupt_platform
