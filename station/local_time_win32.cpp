#include <time.h>

#include <cstdio>

#include "station/local_time.h"

namespace tessaline::station {

std::string LocalTimeText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  if (::localtime_s(&local, &t) != 0) return "";
  // The local wall time read as if it were UTC, less the real instant: the offset east of UTC.
  std::tm copy = local;
  const long long offsetSeconds = static_cast<long long>(::_mkgmtime(&copy)) - t;
  const int offset = static_cast<int>(offsetSeconds / 60 % (24 * 60));
  const int magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

}  // namespace tessaline::station
