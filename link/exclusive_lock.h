#pragma once
// POSIX only: holding a device node for one session at a time across processes.

#include "link/hid_types.h"

namespace tessaline::link {

// Takes an advisory exclusive lock (flock) on the open node `fd`, without waiting. The lock
// belongs to this open of the node and goes with its last descriptor. Ok; InUse when another
// open of the node holds it (in another process, or a second open in this one); IoError when
// the lock cannot be taken (errno tells why).
HidStatus LockExclusive(int fd);

}  // namespace tessaline::link
