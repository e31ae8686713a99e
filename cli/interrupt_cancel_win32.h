#pragma once
// The console's control handler on Windows (interrupt_cancel_win32.cpp), for its tests.

#include <windows.h>

#include <chrono>

namespace tessaline::cli::interrupt_platform {

// How long the handler of a console close, logoff or shutdown waits for the command's records:
// Windows allows a console's processes 5 s after its close, and ends them once the handler
// returns.
inline constexpr std::chrono::milliseconds kEndOfConsoleLimit{4500};

// What the handler does with `event`: Ctrl-C and Ctrl-Break are noted and return at once (TRUE
// but for the third, whose FALSE lets the default handler end the process); a close, logoff or
// shutdown is noted, then waits until the command's records are written (NoteFinished), at most
// `limit`, and returns TRUE (Windows then ends the process). FALSE for any other event.
BOOL HandleConsoleControl(DWORD event, std::chrono::milliseconds limit);

}  // namespace tessaline::cli::interrupt_platform
