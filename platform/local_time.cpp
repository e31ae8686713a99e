#include "platform/local_time.h"

#include <cstdio>

namespace tessaline::station {

std::string LocalTimeText(std::chrono::system_clock::time_point when) {
  std::tm local{};
  long long offsetSeconds = 0;
  if (!LocalTimeAt(std::chrono::system_clock::to_time_t(when), local, offsetSeconds)) return "";
  // Minutes east of UTC; no zone is further off than a day.
  const int offset = static_cast<int>(offsetSeconds / 60 % (24 * 60));
  const int magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

}  // namespace tessaline::station
