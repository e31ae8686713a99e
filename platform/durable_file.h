#pragma once
// Writing a file whole or not at all, through to the disk: jobs, the forwarder's cursor, every
// file this program keeps. One file per platform (durable_file_posix.cpp,
// durable_file_win32.cpp), chosen by the build.

#include <filesystem>
#include <string_view>

#include "core/os_error.h"

namespace tessaline {

// Replaces the file at `path` with `content`: written to a new temporary file beside it (a name
// no one else uses, created afresh, never an existing file or link), flushed to the disk, then
// put in the old file's place in one step (POSIX: rename, then the folder flushed; Windows:
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). A failure at any step, or
// a power cut, leaves the old file as it was or the new one whole, never a mix and never no
// file; the temporary file goes. Returns no error, or the error of the step that failed.
OsError ReplaceFileDurably(const std::filesystem::path& path, std::string_view content);

// Puts the folder that holds `path` on the disk, so that a name made, renamed or replaced there
// survives a power cut (POSIX: the folder flushed). Windows keeps names durable without it
// (MOVEFILE_WRITE_THROUGH, a file's own flush): there it does nothing. A folder that cannot be
// opened is no error (nothing of ours is in it to lose); a flush that fails is.
OsError SyncFolderOf(const std::filesystem::path& path);

}  // namespace tessaline
