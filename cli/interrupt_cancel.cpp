#include "cli/interrupt_cancel.h"

namespace tessaline::cli {
namespace {

// The handler reaches the one instance through these.
std::atomic<unsigned> g_interrupts{0};
std::atomic<link::WakeSignal*> g_wake{nullptr};

static_assert(std::atomic<unsigned>::is_always_lock_free);
static_assert(std::atomic<link::WakeSignal*>::is_always_lock_free);

}  // namespace

unsigned NoteInterrupt() noexcept {
  const unsigned count = g_interrupts.fetch_add(1) + 1;
  if (link::WakeSignal* wake = g_wake.load()) wake->Raise();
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

InterruptCancel::~InterruptCancel() {
  interrupt_platform::RestoreHandlers();
  ending_.store(true);
  wake_.Raise();
  if (forwarder_.joinable()) forwarder_.join();
  g_wake.store(nullptr);
}

}  // namespace tessaline::cli
