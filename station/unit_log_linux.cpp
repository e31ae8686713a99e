// The unit log on POSIX: O_APPEND writes, fsync before a record counts as written, an advisory
// lock (flock) against a second station on the same file, and before each record a look that
// the file open is still the one at the log's path (POSIX lets a file be deleted or replaced
// while it is open; records written to it then would reach no one).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/durable_file.h"
#include "station/log_file.h"
#include "station/unit_log.h"

namespace tessaline::station {
namespace {

class PosixLogFile final : public LogFile {
 public:
  PosixLogFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixLogFile() override { ::close(fd_); }
  PosixLogFile(const PosixLogFile&) = delete;
  PosixLogFile& operator=(const PosixLogFile&) = delete;

  End FindEnd() override {
    struct stat open {};
    if (::fstat(fd_, &open) != 0) return {.osError = OsError::Errno(errno)};
    return {.size = static_cast<std::uint64_t>(open.st_size), .gone = Gone(open)};
  }

  // O_APPEND: every write goes to the end, which is `at` while the lock keeps other stations out.
  OsError Write(std::uint64_t, std::string_view text) override {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return OsError::Errno(n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  OsError Truncate(std::uint64_t size) override {
    return ::ftruncate(fd_, static_cast<off_t>(size)) != 0 ? OsError::Errno(errno) : OsError{};
  }

  OsError Flush() override { return ::fsync(fd_) != 0 ? OsError::Errno(errno) : OsError{}; }

 private:
  // True when the file open (`open`, its fstat) is no longer the one at the log's path: it was
  // deleted (no name left) or renamed away, or another file took its name.
  bool Gone(const struct stat& open) const {
    if (open.st_nlink == 0) return true;
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0) return true;
    return named.st_dev != open.st_dev || named.st_ino != open.st_ino;
  }

  int fd_;
  const std::filesystem::path path_;
};

LogOpenResult Problem(LogOpenProblem problem, OsError osError, int fd = -1) {
  if (fd >= 0) ::close(fd);
  LogOpenResult result;
  result.problem = problem;
  result.osError = osError;
  return result;
}

}  // namespace

LogOpenResult OpenUnitLog(const std::filesystem::path& path) {
  if (path.empty()) return Problem(LogOpenProblem::NoDataFolder, {});
  struct stat existing {};
  const bool existed = ::stat(path.c_str(), &existing) == 0;
  if (existed && !S_ISREG(existing.st_mode)) return Problem(LogOpenProblem::NotAFile, {});
  // Non-blocking: a FIFO put there in the meantime must not hang the open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return Problem(LogOpenProblem::CannotOpen, OsError::Errno(errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0)
    return Problem(LogOpenProblem::CannotOpen, OsError::Errno(errno), fd);
  if (!S_ISREG(opened.st_mode)) return Problem(LogOpenProblem::NotAFile, {}, fd);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return Problem(error == EWOULDBLOCK ? LogOpenProblem::InUse : LogOpenProblem::CannotOpen,
                   OsError::Errno(error), fd);
  }
  // A new file's name is made durable too.
  if (!existed) SyncFolderOf(path);

  auto file = std::make_unique<PosixLogFile>(fd, path);
  char last = '\n';
  if (opened.st_size > 0) {
    // The descriptor is write-only: the last byte is read through a second one.
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader >= 0) {
      if (::pread(reader, &last, 1, opened.st_size - 1) != 1) last = '\n';
      ::close(reader);
    }
  }
  return OpenedUnitLog(std::move(file), last != '\n');
}

std::filesystem::path DefaultUnitLogPath() {
  std::filesystem::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = std::filesystem::path(home) / ".local" / "share";
  } else {
    return {};
  }
  return data / "tessaline" / "units.jsonl";
}

}  // namespace tessaline::station
