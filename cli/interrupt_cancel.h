#pragma once
// Ctrl-C (SIGINT) and SIGTERM as a cancellation request. The handler only sets an atomic flag
// and writes one byte to a pipe (both safe in a signal handler); a small thread turns the byte
// into a stop request. A second Ctrl-C ends the process the default way, for a step that does
// not look at the stop request (opening the device, the connect and close commands).

#include <stop_token>
#include <thread>

#include "link/wait.h"

namespace tessaline::cli {

class InterruptCancel {
 public:
  InterruptCancel();   // installs the handlers
  ~InterruptCancel();  // restores the previous handlers, stops and joins the thread
  InterruptCancel(const InterruptCancel&) = delete;
  InterruptCancel& operator=(const InterruptCancel&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  // Ready once a signal came (for waits on platform objects).
  link::Waitable waitable() const;
  bool interrupted() const;

 private:
  std::stop_source source_;
  std::jthread forwarder_;
};

}  // namespace tessaline::cli
