#include "cli/interrupt_cancel.h"

#include <chrono>
#include <thread>

namespace tessaline::cli {
namespace {

// The handler reaches the one instance through these.
std::atomic<unsigned> g_interrupts{0};
std::atomic<link::WakeSignal*> g_wake{nullptr};
// Handlers between their start and their end. Windows runs its console handler on a thread of
// its own, and a signal may be handled on any thread: one can be under way while the instance
// ends, and must be done with its wake signal before that goes.
std::atomic<unsigned> g_running{0};

static_assert(std::atomic<unsigned>::is_always_lock_free);
static_assert(std::atomic<link::WakeSignal*>::is_always_lock_free);

// Waits for handlers under way to end. A handler runs for microseconds and has no way to tell its
// end that is safe in a signal handler but the counter, so this rare wait looks at it every
// millisecond, for a second at most.
void AwaitRunningHandlers() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (g_running.load() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

unsigned NoteInterrupt() noexcept {
  g_running.fetch_add(1);  // before the wake signal is looked up: see the destructor
  const unsigned count = g_interrupts.fetch_add(1) + 1;
  if (link::WakeSignal* wake = g_wake.load()) wake->Raise();
  g_running.fetch_sub(1);
  return count;
}

InterruptCancel::InterruptCancel() {
  g_interrupts.store(0);
  g_wake.store(&wake_);
  forwarder_ = std::jthread([this] {
    const link::Waitable objects[] = {wake_.waitable()};
    for (;;) {
      // Without a wake signal (no descriptor left) there is nothing to wait on: no cancellation,
      // but the command still runs.
      if (link::WaitAny(objects, link::kNoLimit).outcome != link::WaitAnyOutcome::Ready) return;
      wake_.Clear();
      const unsigned count = g_interrupts.load();
      if (count >= 1) cancel_.request_stop();
      if (count >= 2) abandon_.request_stop();
      if (ending_.load()) return;
    }
  });
  interrupt_platform::InstallHandlers();
}

void InterruptCancel::Finished() { interrupt_platform::NoteFinished(); }

InterruptCancel::~InterruptCancel() {
  Finished();
  // No handler starts from here on; one that started already and has not looked up the wake
  // signal yet finds none, and one that has is waited for.
  interrupt_platform::RestoreHandlers();
  g_wake.store(nullptr);
  AwaitRunningHandlers();
  ending_.store(true);
  wake_.Raise();
  if (forwarder_.joinable()) forwarder_.join();
}

}  // namespace tessaline::cli
