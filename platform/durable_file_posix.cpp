#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/durable_file.h"

namespace tessaline {
namespace {

std::atomic<unsigned> temporaryCount{0};

mode_t ModeFor(NewFileAccess access) { return access == NewFileAccess::OwnerOnly ? 0600 : 0666; }

// A new file beside `path`, created by this call (O_EXCL: no file or link planted there is
// followed or reused), with the mode of `access` (less the umask) from its creation.
int CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temporary,
                    NewFileAccess access = NewFileAccess::Usual) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = path;
    temporary += ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(temporaryCount++);
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ModeFor(access));
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

OsError Abandon(int fd, const std::filesystem::path& temporary, int error) {
  if (fd >= 0) ::close(fd);
  ::unlink(temporary.c_str());
  return OsError::Errno(error != 0 ? error : EIO);
}

// Writes all of `content` to `fd` and flushes it to the disk; 0 or the error.
int WriteAndFlush(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return ::fsync(fd) != 0 ? errno : 0;
}

// Where hard links are not to be had: the file made at its name, exclusively, and removed
// again if it is not written whole.
OsError CreateInPlace(const std::filesystem::path& path, std::string_view content,
                      NewFileAccess access) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ModeFor(access));
  if (fd < 0) return OsError::Errno(errno != 0 ? errno : EIO);
  int error = WriteAndFlush(fd, content);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    return OsError::Errno(error);
  }
  return SyncFolderOf(path);
}

}  // namespace

OsError CreateFileDurably(const std::filesystem::path& path, std::string_view content,
                          NewFileAccess access) {
  std::filesystem::path temporary;
  const int fd = CreateTemporary(path, temporary, access);
  if (fd < 0) return OsError::Errno(errno != 0 ? errno : EIO);
  if (const int error = WriteAndFlush(fd, content); error != 0) {
    return Abandon(fd, temporary, error);
  }
  if (::close(fd) != 0) return Abandon(-1, temporary, errno);
  // link() takes the name only if it is free, in one step.
  if (::link(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
      return CreateInPlace(path, content, access);
    }
    return OsError::Errno(error);
  }
  ::unlink(temporary.c_str());
  return SyncFolderOf(path);
}

OsError ReplaceFileDurably(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temporary;
  const int fd = CreateTemporary(path, temporary);
  if (fd < 0) return OsError::Errno(errno != 0 ? errno : EIO);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Abandon(fd, temporary, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return Abandon(fd, temporary, errno);
  if (::close(fd) != 0) return Abandon(-1, temporary, errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return Abandon(-1, temporary, errno);
  // The rename itself is on the disk once the folder is.
  return SyncFolderOf(path);
}

OsError SyncFolderOf(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {};
  const int synced = ::fsync(dir);
  const int error = errno;
  ::close(dir);
  return synced != 0 ? OsError::Errno(error) : OsError{};
}

}  // namespace tessaline
