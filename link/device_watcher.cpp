#include <poll.h>

#include <cerrno>

#include "link/hid_backend.h"

namespace tessaline::link {

bool DeviceWatcher::waitReadable(std::chrono::milliseconds timeout) const {
  pollfd p{fd(), POLLIN, 0};
  const int ms = timeout.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(timeout.count());
  int r;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

}  // namespace tessaline::link
