#pragma once
// SIGTERM (a service or the desktop's session stopping the program) and SIGHUP (its terminal
// closed) end the window as the end of a session does on Windows: what runs is stopped without a
// question, its units recorded, and the window closes (TemplateView::EndSession). The signal
// handler only writes a byte to a pipe; the window's event loop reads it (QSocketNotifier) and
// does the work.

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

namespace tessaline::app {

class TemplateView;

class SessionEndSignals {
 public:
  // Installs the handlers for `window`, which outlives this; one instance at a time.
  explicit SessionEndSignals(TemplateView& window);
  // Restores the handlers as they were.
  ~SessionEndSignals();
  SessionEndSignals(const SessionEndSignals&) = delete;
  SessionEndSignals& operator=(const SessionEndSignals&) = delete;

 private:
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previousTerm_ {};
  struct sigaction previousHup_ {};
  bool installed_ = false;
};

}  // namespace tessaline::app
