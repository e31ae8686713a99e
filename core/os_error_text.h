#pragma once
// The system's own words for an OS error, for the front ends' messages (and the unit log's
// records, which operators read): errno through the C library, a Windows code through
// FormatMessage (in English where Windows has it, else in the system's language). The number is
// kept in the text for looking it up. One file per platform (platform/os_error_text_posix.cpp,
// platform/os_error_text_win32.cpp), chosen by the build.

#include <string>
#include <system_error>

#include "core/os_error.h"

namespace tessaline {

std::string OsErrorText(OsError error);

// The error behind a standard library error code (std::filesystem's): the C library's generic
// numbers are errno; the system's own are errno on POSIX and GetLastError() codes on Windows.
OsError OsErrorOf(const std::error_code& error);

}  // namespace tessaline
