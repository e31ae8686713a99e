#pragma once
// The one portable wait: block until one of several platform objects is ready, a limit passes, or
// the wait fails. On Linux a Waitable is a file descriptor that becomes readable (poll); on
// Windows it is a HANDLE that becomes signalled (WaitForMultipleObjects). The platform file is
// chosen by the build (platform/wait_linux.cpp, platform/wait_win32.cpp).
//
// Everything above the link layer waits through this: a hotplug watcher's pending events, a
// cancellation (a signal or console control handler, a stop token) and the wait for a programmer
// to be plugged in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <utility>

#include "core/os_error.h"

namespace tessaline::link {

// A platform object to wait on: a file descriptor on Linux, a HANDLE on Windows. `native` is
// kNone when there is nothing to wait on (it is then never ready).
struct Waitable {
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native = kNone;
  bool valid() const { return native != kNone; }
};

// A wait that never ends on its own: used where the caller asks for "no limit". Every wait takes
// a limit; this one is only ever ended by an event or a cancellation.
inline constexpr std::chrono::milliseconds kNoLimit = std::chrono::hours(24 * 365);

enum class WaitAnyOutcome : std::uint8_t {
  Ready,     // `index` is ready
  TimedOut,  // the limit passed first
  Failed,    // the platform wait failed: `osError` says why (never taken for a timeout)
};

struct WaitAnyResult {
  WaitAnyOutcome outcome = WaitAnyOutcome::TimedOut;
  std::size_t index = 0;  // Ready: the first ready object in the order given
  OsError osError{};      // Failed: errno on Linux, GetLastError() on Windows
};

// Waits until one of `objects` is ready or `limit` passes; objects that are not valid() are
// skipped. An interrupted system call is resumed with the time that is left.
WaitAnyResult WaitAny(std::span<const Waitable> objects, std::chrono::milliseconds limit);

// A flag that can be raised from anywhere, a signal handler or a console control handler
// included (Raise is async-signal-safe), and waited on beside other objects: a self-pipe on
// Linux, a manual-reset event on Windows. Stays raised until Clear.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void Raise() noexcept;
  void Clear() noexcept;
  bool Raised() const noexcept;
  Waitable waitable() const noexcept;

 private:
  std::intptr_t handles_[2];
};

// Raises `signal` when `token` is stopped, for as long as it lives: lets a wait on Waitables end
// on a std::stop_token.
class StopWake {
 public:
  StopWake(std::stop_token token, WakeSignal& signal)
      : callback_(std::move(token), Raiser{&signal}) {}

 private:
  struct Raiser {
    WakeSignal* signal;
    void operator()() const noexcept { signal->Raise(); }
  };
  std::stop_callback<Raiser> callback_;
};

}  // namespace tessaline::link
