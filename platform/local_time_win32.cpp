#include <time.h>

#include "platform/local_time.h"

namespace tessaline::station {

bool LocalTimeAt(std::time_t t, std::tm& local, long long& offsetSeconds) {
  if (::localtime_s(&local, &t) != 0) return false;
  // The local wall time read as if it were UTC, less the real instant: the offset east of UTC.
  std::tm copy = local;
  offsetSeconds = static_cast<long long>(::_mkgmtime(&copy)) - t;
  return true;
}

}  // namespace tessaline::station
