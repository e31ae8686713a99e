// The unit log on POSIX: O_APPEND writes, fsync before a record counts as written, an advisory
// lock (flock) against a second station on the same file, and before each record a look that
// the file open is still the one at the log's path (POSIX lets a file be deleted or replaced
// while it is open; records written to it then would reach no one).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "station/unit_log.h"

namespace tessaline::station {
namespace {

class FileUnitLog final : public UnitLog {
 public:
  FileUnitLog(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~FileUnitLog() override { ::close(fd_); }
  FileUnitLog(const FileUnitLog&) = delete;
  FileUnitLog& operator=(const FileUnitLog&) = delete;

  LogWriteResult Append(std::string_view line) override {
    std::string text;
    // A record whose take-back failed left part of its line: end that line first, so that this
    // record starts a line of its own.
    if (cutLineLeft_) text += '\n';
    text += line;
    text += '\n';
    struct stat before {};
    if (::fstat(fd_, &before) != 0) return {OsError::Errno(errno)};
    if (Gone(before)) return {.osError = OsError::Errno(ENOENT), .gone = true};
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Failed(before.st_size, OsError::Errno(n < 0 ? errno : EIO));
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd_) != 0) return Failed(before.st_size, OsError::Errno(errno));
    cutLineLeft_ = false;
    return {};
  }

 private:
  // True when the file open (`open`, its fstat) is no longer the one at the log's path: it was
  // deleted (no name left) or renamed away, or another file took its name.
  bool Gone(const struct stat& open) const {
    if (open.st_nlink == 0) return true;
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0) return true;
    return named.st_dev != open.st_dev || named.st_ino != open.st_ino;
  }

  // Takes the record's part back out of the file. When that fails too, the part stays, and the
  // next record ends its line first.
  LogWriteResult Failed(off_t size, OsError error) {
    if (::ftruncate(fd_, size) != 0 || ::fsync(fd_) != 0) cutLineLeft_ = true;
    return {error};
  }

  bool cutLineLeft_ = false;
  int fd_;
  const std::filesystem::path path_;
};

// Makes a new file's name durable too.
void SyncFolderOf(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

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
  if (!existed) SyncFolderOf(path);

  auto log = std::make_unique<FileUnitLog>(fd, path);
  bool endedCutLine = false;
  if (opened.st_size > 0) {
    // The descriptor is write-only: the last byte is read through a second one.
    char last = '\n';
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader >= 0) {
      if (::pread(reader, &last, 1, opened.st_size - 1) != 1) last = '\n';
      ::close(reader);
    }
    if (last != '\n') {
      // An empty record: Append adds the line end the cut-off line lacks.
      const LogWriteResult ended = log->Append("");
      if (!ended.ok()) return Problem(LogOpenProblem::CannotWrite, ended.osError);
      endedCutLine = true;
    }
  }
  LogOpenResult result;
  result.log = std::move(log);
  result.endedCutLine = endedCutLine;
  return result;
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
