#include "presenter/ui_worker.h"

#include <utility>

namespace tessaline::presenter {

UiWorker::~UiWorker() { Close(); }

void UiWorker::Post(std::function<void()> call) {
  // The view may run the call after its owner has gone (a call queued behind the destructor): the
  // token, not the owner, is what the call looks at first.
  m_view.Post([alive = m_alive, call = std::move(call)] {
    if (*alive) call();
  });
}

void UiWorker::Start(Work work) {
  const std::uint64_t start = ++m_starts;
  m_thread = std::jthread([this, start, work = std::move(work)](std::stop_token stop) {
    std::function<void()> ended = work(stop);
    // The thread's last act. The call is dropped once the worker is closed, so `this` is alive
    // whenever it runs.
    Post([this, start, ended = std::move(ended)] {
      // The end is handled with this thread gone, so that running() tells the truth to what
      // `ended` does. A thread that Stop joined already is not waited for again, nor is one
      // started since (the system may give it this one's id).
      if (start == m_starts && m_thread.joinable()) m_thread.join();
      if (ended) ended();
    });
  });
}

void UiWorker::Stop() {
  if (!m_thread.joinable()) return;
  m_thread.request_stop();
  m_thread.join();
}

void UiWorker::Close() {
  Stop();
  *m_alive = false;
}

}  // namespace tessaline::presenter
