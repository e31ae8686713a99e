// The line's lock on Linux: flock on a file in the system's run folder. The file is made for
// every user (mode 0666) so that a station of one user refuses a station of another; opened with
// O_NOFOLLOW, so that a link planted at its name leads nowhere, and never truncated but by
// a holder.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/local_time.h"
#include "station/station_lock.h"

namespace tessaline::station {

struct LineLock::Handles {
  int fd = -1;
  bool station = false;
  ~Handles() {
    if (fd < 0) return;
    if (station) (void)::ftruncate(fd, 0);  // no description of a station that has gone
    ::close(fd);                            // and the lock goes with it
  }
};

LineLock::LineLock(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
LineLock::~LineLock() = default;

namespace {

constexpr const char* kFileName = "tessaline-station.lock";

std::filesystem::path LockFolder(const char* own) {
  if (own) return own;
  std::error_code error;
  if (std::filesystem::is_directory("/run/lock", error)) return "/run/lock";
  return "/tmp";
}

// Opens the file without O_CREAT first: a sticky world-writable folder refuses O_CREAT on a
// file of another user (protected_regular) even where the plain open is allowed.
int OpenLockFile(const std::filesystem::path& path) {
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | kFlags);
    if (fd < 0 && errno == EACCES)
      fd = ::open(path.c_str(), O_RDONLY | kFlags);  // flock needs no write
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
    if (fd >= 0) {
      (void)::fchmod(fd, 0666);  // whatever the umask: every user's stations meet here
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  return -1;
}

std::string ReadAll(int fd) {
  std::string text(1024, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

}  // namespace

LineLockResult LineLock::Take(LineRole role, const std::string& program, bool simulated) {
  LineLockResult result;
  const char* own = std::getenv("TESSALINE_LINE_LOCK");
  if (simulated && (!own || !*own)) return result;
  const std::filesystem::path path = LockFolder(own && *own ? own : nullptr) / kFileName;
  result.where = path.string();
  auto handles = std::make_unique<Handles>();
  handles->fd = OpenLockFile(path);
  if (handles->fd < 0) {
    result.refusal = LineRefusal::Failed;
    result.osError = OsError::Errno(errno);
    return result;
  }
  struct stat st {};
  if (::fstat(handles->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.refusal = LineRefusal::Failed;
    result.osError = OsError::Errno(EINVAL);
    return result;
  }
  const bool station = role == LineRole::Station;
  int locked = -1;
  do {
    locked = ::flock(handles->fd, (station ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno != EWOULDBLOCK) {
      result.refusal = LineRefusal::Failed;
      result.osError = OsError::Errno(errno);
      return result;
    }
    // Only a station writes into the file, and only a holder empties it: text there is the
    // station's that runs; none, and the line is the gangs'.
    const std::string text = ReadAll(handles->fd);
    result.refusal = station && text.empty() ? LineRefusal::Gangs : LineRefusal::Station;
    result.holder = ParseLineHolder(text);
    return result;
  }
  // Held: what a station killed before it could empty the file goes.
  (void)::ftruncate(handles->fd, 0);
  if (station) {
    handles->station = true;
    const std::string text = LineHolderText(
        {std::to_string(::getpid()), program, LocalTimeText(std::chrono::system_clock::now())});
    (void)::pwrite(handles->fd, text.data(), text.size(), 0);
  }
  result.lock.reset(new LineLock(std::move(handles)));
  return result;
}

}  // namespace tessaline::station
