#pragma once
// Ctrl-C as a cancellation (SIGINT, SIGTERM and SIGHUP on Linux; on Windows the console's Ctrl-C
// and Ctrl-Break, and its close, logoff and shutdown). The first one cancels: token() is
// stopped, and every wait of the command ends at once; the command then sends the close command
// and awaits its answer briefly. The second one ends that last wait at once: abandonToken() is
// stopped; the command ends with exit code 10. A third ends the process the platform's default
// way, for whatever still does not end.
//
// Windows ends the process as soon as the handler of a console close, logoff or shutdown
// returns: that handler waits (a few seconds at most) until the command says that its records
// are written (Finished, or the end of the instance).
//
// The handler itself only counts and raises a wake signal (both safe in a signal handler); a
// small thread turns that into the stop requests. The handlers are installed by the platform's
// own file (interrupt_cancel_posix.cpp, interrupt_cancel_win32.cpp), chosen by the build.

#include <atomic>
#include <stop_token>
#include <thread>

#include "link/wait.h"

namespace tessaline::cli {

class InterruptCancel {
 public:
  InterruptCancel();   // installs the handlers; one instance at a time
  ~InterruptCancel();  // restores the previous handlers, stops and joins the thread
  InterruptCancel(const InterruptCancel&) = delete;
  InterruptCancel& operator=(const InterruptCancel&) = delete;

  std::stop_token token() const { return cancel_.get_token(); }
  std::stop_token abandonToken() const { return abandon_.get_token(); }
  bool interrupted() const { return cancel_.stop_requested(); }
  // Every record of the command is written: a console close that waits for it may end the
  // process now. The destructor says it too.
  void Finished();

 private:
  std::stop_source cancel_;
  std::stop_source abandon_;
  link::WakeSignal wake_;  // raised by the handler
  std::atomic<bool> ending_{false};
  std::jthread forwarder_;
};

// The platform's part.
namespace interrupt_platform {
// Installs the handlers; each one calls NoteInterrupt() and nothing else that is unsafe there.
void InstallHandlers();
void RestoreHandlers();
// The command's records are written (InterruptCancel::Finished).
void NoteFinished();
}  // namespace interrupt_platform

// Called by the platform's handler: counts the interrupt and raises the wake signal. Safe in a
// signal handler. Returns how many interrupts came, this one included.
unsigned NoteInterrupt() noexcept;

}  // namespace tessaline::cli
