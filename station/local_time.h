#pragma once
// Local time with its offset from UTC, as ISO 8601 writes it: "2025-03-14T09:26:53+01:00". The
// platform file is chosen by the build (local_time_posix.cpp).

#include <chrono>
#include <string>

namespace tessaline::station {

std::string LocalTimeText(std::chrono::system_clock::time_point when);

}  // namespace tessaline::station
