// Ctrl-C on Windows: the console's control handler. Windows calls it on a thread of its own for
// Ctrl-C and Ctrl-Break (and wine for SIGINT); it only notes the interrupt. From the third on it
// passes the event on, and the default handler ends the process.

#include <windows.h>

#include "cli/interrupt_cancel.h"

namespace tessaline::cli::interrupt_platform {
namespace {

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  return NoteInterrupt() >= 3 ? FALSE : TRUE;
}

}  // namespace

void InstallHandlers() { ::SetConsoleCtrlHandler(OnControl, TRUE); }

void RestoreHandlers() { ::SetConsoleCtrlHandler(OnControl, FALSE); }

}  // namespace tessaline::cli::interrupt_platform
