#pragma once
// The one-slot hand-over of the latest acknowledgement status from the receive thread to the
// thread that waits for it. A status that arrives before the previous one was taken overwrites
// it. The waiter blocks on a condition variable; it never spins.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "link/ack_result.h"

namespace tessaline::link {

class AckMailbox {
 public:
  // Receive thread: a report with id 1 carried `status`.
  void Post(std::uint8_t status);

  // Drops a status nobody took. Called just before a command is sent, so that an answer that
  // arrived earlier (to an earlier command, or unasked) cannot end the wait for this one.
  void Clear();

  // The device is gone: every wait in progress and every later one ends with DeviceGone.
  void MarkGone();
  bool Gone() const;
  // Waits at most `limit` for the device to be marked gone; true if it is.
  bool WaitGone(std::chrono::milliseconds limit);

  // Takes statuses as they arrive until one is 0xAA, `deadline` passes, the device goes or
  // `cancel` is triggered. A status other than 0xAA is taken and remembered; the wait goes on.
  AckResult Wait(std::chrono::steady_clock::time_point deadline, std::stop_token cancel);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any arrived_cv_;
  std::uint8_t status_ = 0;
  bool arrived_ = false;
  bool gone_ = false;
};

}  // namespace tessaline::link
