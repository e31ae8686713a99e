#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "records/system.h"

namespace tessaline::records {

OsError ReplaceFileDurably(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temporary = path;
  // Beside the target, because rename works only within one file system.
  temporary += ".partial";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return OsError::Errno(errno);
  std::size_t done = 0;
  // write may take only part of the content, so each round goes on from `done`.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close and unlink can change errno.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      return OsError::Errno(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // Must come before the rename, or the new name could reach the disk ahead of its data.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return OsError::Errno(error);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return OsError::Errno(error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return OsError::Errno(error);
  }
  // The rename itself is on the disk once the folder is.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    const int synced = ::fsync(dir);
    const int error = errno;
    ::close(dir);
    // The new content is already in place here, even though an error is returned.
    if (synced != 0) return OsError::Errno(error);
  }
  return {};
}

}  // namespace tessaline::records
