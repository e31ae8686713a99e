#pragma once
// What a window's logic needs to run work beside the UI thread: one thread for work that waits
// (for a programmer, for the station's units) while the window keeps drawing, and the way back to
// the UI thread for its news and its end. Calls posted to the UI thread carry a token of the
// owner's life: a call that arrives after the owner has closed it does nothing, so a queued
// call never reaches a presenter that has gone.
//
// Everything here is called on the UI thread, except Post, which any thread may call.

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "presenter/view.h"

namespace tessaline::presenter {

class UiWorker {
 public:
  // What runs on the thread, until done or stopped; it returns the call that tells its end on the
  // UI thread (or none).
  using Work = std::function<std::function<void()>(std::stop_token)>;

  // `view` outlives the worker.
  explicit UiWorker(View& view) : m_view(view) {}
  // Close().
  ~UiWorker();
  UiWorker(const UiWorker&) = delete;
  UiWorker& operator=(const UiWorker&) = delete;

  // Runs `call` on the UI thread, after the current handler, unless Close() has run by then.
  void Post(std::function<void()> call);

  // Runs `work` on a thread of its own; not while running(). When it returns, the call it returns
  // is posted, and the thread is joined on the UI thread before that call runs: there,
  // running() is false again and Start may follow.
  void Start(Work work);
  // Started, and its thread not joined yet (its end may be posted and not yet run).
  bool running() const { return m_thread.joinable(); }
  // Sets the work's stop token: the work's waits end at once and it returns. Does not wait.
  void RequestStop() { m_thread.request_stop(); }
  // RequestStop, then waits for the thread to end. The work's end call still runs, if posted.
  void Stop();
  // Stop, and from here on every call posted, and every one still queued, is dropped. The owner
  // closes it before anything the work or the posted calls use goes.
  void Close();

 private:
  View& m_view;
  // Set and read on the UI thread only: by Close, and by the posted calls as they run.
  const std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  std::uint64_t m_starts = 0;  // on the UI thread only: which thread a posted end belongs to
  std::jthread m_thread;       // last: joined before the token and the view it posts through go
};

}  // namespace tessaline::presenter
