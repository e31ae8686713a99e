#include <time.h>

#include "platform/local_time.h"

namespace tessaline::station {

bool LocalTimeAt(std::time_t t, std::tm& local, long long& offsetSeconds) {
  if (!::localtime_r(&t, &local)) return false;
  offsetSeconds = local.tm_gmtoff;
  return true;
}

}  // namespace tessaline::station
