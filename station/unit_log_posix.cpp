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
    std::string text(line);
    text += '\n';
    struct stat before {};
    if (::fstat(fd_, &before) != 0) return {errno};
    if (Gone(before)) return {.osError = ENOENT, .gone = true};
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : EIO;
        TakeBack(before.st_size);
        return {error};
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd_) != 0) {
      const int error = errno;
      TakeBack(before.st_size);
      return {error};
    }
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

  void TakeBack(off_t size) { [[maybe_unused]] const int r = ::ftruncate(fd_, size); }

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

LogOpenResult Problem(LogOpenProblem problem, int osError, int fd = -1) {
  if (fd >= 0) ::close(fd);
  LogOpenResult result;
  result.problem = problem;
  result.osError = osError;
  return result;
}

}  // namespace

LogOpenResult OpenUnitLog(const std::filesystem::path& path) {
  struct stat existing {};
  const bool existed = ::stat(path.c_str(), &existing) == 0;
  if (existed && !S_ISREG(existing.st_mode)) return Problem(LogOpenProblem::NotAFile, 0);
  // Non-blocking: a FIFO put there in the meantime must not hang the open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return Problem(LogOpenProblem::CannotOpen, errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return Problem(LogOpenProblem::CannotOpen, errno, fd);
  if (!S_ISREG(opened.st_mode)) return Problem(LogOpenProblem::NotAFile, 0, fd);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return Problem(error == EWOULDBLOCK ? LogOpenProblem::InUse : LogOpenProblem::CannotOpen, error,
                   fd);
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
    return "units.jsonl";
  }
  return data / "tessaline" / "units.jsonl";
}

}  // namespace tessaline::station
