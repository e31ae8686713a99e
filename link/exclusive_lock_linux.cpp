#include <sys/file.h>

#include <cerrno>

#include "link/exclusive_lock.h"

namespace tessaline::link {

HidStatus LockExclusive(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return HidStatus::Ok;
  return errno == EWOULDBLOCK ? HidStatus::InUse : HidStatus::IoError;
}

}  // namespace tessaline::link
