/*
 * Waits for pending events without taking them; any outcome but Ready gives false.
 */
#include "link/hid_backend.h"

namespace tessaline::link {

bool DeviceWatcher::waitReadable(std::chrono::milliseconds timeout) const {
  const Waitable objects[] = {waitable()};
  return WaitAny(objects, timeout).outcome == WaitAnyOutcome::Ready;
}

}  // namespace tessaline::link
