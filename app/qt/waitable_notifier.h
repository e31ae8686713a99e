#pragma once
// Calls back on the UI thread whenever a platform object is ready: the window's event loop waits
// on it beside everything else. The platform file is chosen by the build
// (waitable_notifier_posix.cpp: a file descriptor that becomes readable).

#include <QObject>
#include <functional>
#include <memory>

#include "link/wait.h"

namespace tessaline::app {

class WaitableNotifier {
 public:
  // `ready` runs in the thread of `context`, and not once `context` has gone.
  WaitableNotifier(link::Waitable object, std::function<void()> ready, QObject* context);
  ~WaitableNotifier();
  WaitableNotifier(const WaitableNotifier&) = delete;
  WaitableNotifier& operator=(const WaitableNotifier&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaline::app
