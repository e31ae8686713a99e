#include "link/ack_mailbox.h"

namespace tessaline::link {

void AckMailbox::Post(std::uint8_t status) {
  {
    std::lock_guard lock(mutex_);
    status_ = status;
    arrived_ = true;
  }
  arrived_cv_.notify_all();
}

void AckMailbox::Clear() {
  std::lock_guard lock(mutex_);
  arrived_ = false;
}

void AckMailbox::MarkGone() {
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  arrived_cv_.notify_all();
}

bool AckMailbox::Gone() const {
  std::lock_guard lock(mutex_);
  return gone_;
}

bool AckMailbox::WaitGone(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return arrived_cv_.wait_for(lock, limit, [this] { return gone_; });
}

AckResult AckMailbox::Wait(std::chrono::steady_clock::time_point deadline, std::stop_token cancel) {
  AckResult result;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A status already handed over is taken before the other reasons to stop are looked at: an
    // acknowledgement that came in just before the removal still counts.
    arrived_cv_.wait_until(lock, cancel, deadline, [this] { return arrived_ || gone_; });
    if (arrived_) {
      arrived_ = false;
      if (status_ == kAckOk) {
        result.outcome = AckOutcome::Acknowledged;
        return result;
      }
      result.lastOtherStatus = status_;
      // A programmer that keeps refusing must not stretch the wait past its limit, nor hide a
      // cancellation: the predicate above lets a pending status through whatever the time.
      if (cancel.stop_requested()) {
        result.outcome = AckOutcome::Cancelled;
        return result;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        result.outcome = AckOutcome::TimedOut;
        return result;
      }
      continue;
    }
    if (gone_) {
      result.outcome = AckOutcome::DeviceGone;
    } else if (cancel.stop_requested()) {
      result.outcome = AckOutcome::Cancelled;
    } else {
      result.outcome = AckOutcome::TimedOut;
    }
    return result;
  }
}

}  // namespace tessaline::link
