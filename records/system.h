#pragma once
// What the plant records need of the platform, one file per platform chosen by the build
// (system_posix.cpp, system_win32.cpp). The host name is the station's (station/host_name.h).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/os_error.h"

namespace tessaline::records {

// Replaces the file at `path` with `content`, written through to the disk before it takes the
// old file's place (a temporary file beside it, flushed, renamed over it), so that a power cut
// leaves the old content or the new one, never a mix. Returns 0, or the system's error number.
OsError ReplaceFileDurably(const std::filesystem::path& path, std::string_view content);

}  // namespace tessaline::records
