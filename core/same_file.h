#pragma once
// Whether two paths name the same file, however they reach it (another spelling of the path, a
// symbolic link, a hard link): the file's own identity, the device and inode on POSIX, the
// volume and file index on Windows. One file per platform (same_file_posix.cpp,
// same_file_win32.cpp), chosen by the build.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tessaline {

struct FileIdentity {
  std::uint64_t device = 0;  // POSIX: st_dev; Windows: the volume's serial number
  std::uint64_t file = 0;    // POSIX: st_ino; Windows: the file index
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `path` names, links followed; nullopt when there is none (no such
// file, or it cannot be looked at).
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// True when both paths name one existing file.
inline bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::optional<FileIdentity> first = IdentityOf(a);
  return first && first == IdentityOf(b);
}

}  // namespace tessaline
