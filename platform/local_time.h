#pragma once
// Local time with its offset from UTC, as ISO 8601 writes it: "2025-03-14T09:26:53+01:00". The
// text is made in local_time.cpp; the local time and its offset come from the platform's file,
// chosen by the build (local_time_linux.cpp, local_time_win32.cpp).

#include <chrono>
#include <ctime>
#include <string>

namespace tessaline::station {

std::string LocalTimeText(std::chrono::system_clock::time_point when);

// The local wall time at `t` and its offset east of UTC in seconds; false when the system cannot
// tell.
bool LocalTimeAt(std::time_t t, std::tm& local, long long& offsetSeconds);

}  // namespace tessaline::station
