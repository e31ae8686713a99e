#pragma once
// Writing a file whole or not at all, through to the disk: jobs, the forwarder's cursor, every
// file this program keeps. One file per platform (durable_file_posix.cpp,
// durable_file_win32.cpp), chosen by the build.

#include <cstdint>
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

// Who may read and write a file made new.
enum class NewFileAccess : std::uint8_t {
  Usual,      // as every new file (POSIX: 0666 less the umask; Windows: the folder's inherited)
  OwnerOnly,  // its owner alone (POSIX: 0600; Windows: a protected DACL for the owner only)
};

// Makes the new file `path` with `content`, as ReplaceFileDurably writes, but never over
// anything: when the name is taken (a file, a link, a folder) it fails with EEXIST
// (ERROR_FILE_EXISTS on Windows) and changes nothing. The temporary file has `access` from its
// creation, and takes the name in one step that fails if the name is taken (POSIX: link, then the
// temporary unlinked and the folder flushed; Windows: MoveFileExW with MOVEFILE_WRITE_THROUGH
// alone). On a POSIX file system without hard links (FAT) the file is created at its name
// exclusively instead, and removed again if its write fails.
OsError CreateFileDurably(const std::filesystem::path& path, std::string_view content,
                          NewFileAccess access = NewFileAccess::Usual);

// Puts the folder that holds `path` on the disk, so that a name made, renamed or replaced there
// survives a power cut (POSIX: the folder flushed). Windows keeps names durable without it
// (MOVEFILE_WRITE_THROUGH, a file's own flush): there it does nothing. A folder that cannot be
// opened is no error (nothing of ours is in it to lose); a flush that fails is.
OsError SyncFolderOf(const std::filesystem::path& path);

}  // namespace tessaline
