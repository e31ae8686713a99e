#pragma once
// The station PC's host name, as the unit records and the plant's table name the station. The
// platform's file is chosen by the build (platform/host_name_posix.cpp,
// platform/host_name_win32.cpp).

#include <string>

namespace tessaline::station {

// This PC's host name (UTF-8); "" when the system cannot tell.
std::string HostName();

}  // namespace tessaline::station
