#pragma once
// The one rule for reading a file the user names (a HEX file and its bank siblings, a unit log):
// only a regular file is read. A folder is said to be one; a FIFO, a device or a socket is
// refused before it is opened (a FIFO would block the open until a writer came, a device may
// never end), and asked again once it is open: on Windows the names of devices ("CON", "NUL",
// "COM1") and pipes pass the look at the name, and reading the console would wait for someone
// to type.

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <streambuf>

namespace tessaline {

enum class ReadOpenFault : unsigned char {
  None,
  IsFolder,        // a folder
  NotRegularFile,  // a FIFO, a device, a socket, a pipe
  CannotOpen,      // osError says why
};

struct ReadOpenResult {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};  // binary, "rb"
  ReadOpenFault fault = ReadOpenFault::None;
  int osError = 0;
};

inline ReadOpenResult OpenRegularFileForReading(const std::filesystem::path& path) {
  ReadOpenResult result;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status)) {
    result.fault = ReadOpenFault::IsFolder;
    result.osError = EISDIR;
    return result;
  }
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    result.fault = ReadOpenFault::NotRegularFile;
    return result;
  }
  errno = 0;
#ifdef _WIN32
  result.file.reset(_wfopen(path.c_str(), L"rb"));
#else
  result.file.reset(std::fopen(path.c_str(), "rb"));
#endif
  if (!result.file) {
    result.fault = ReadOpenFault::CannotOpen;
    result.osError = errno != 0 ? errno : ENOENT;
    return result;
  }
  struct stat info {};
  if (::fstat(fileno(result.file.get()), &info) == 0 && !S_ISREG(info.st_mode)) {
    result.file.reset();
    result.fault = S_ISDIR(info.st_mode) ? ReadOpenFault::IsFolder : ReadOpenFault::NotRegularFile;
    if (result.fault == ReadOpenFault::IsFolder) result.osError = EISDIR;
  }
  return result;
}

// Whether users other than the file's owner may read or change the open file (a file that holds
// a secret must not let them): on POSIX any permission bit for the group or others. Windows
// gives a new file its folder's permissions, and a user's profile is the user's own: false.
inline bool OthersMayUse(std::FILE* file) {
#ifdef _WIN32
  (void)file;
  return false;
#else
  struct stat info {};
  return ::fstat(fileno(file), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
#endif
}

// A file so opened read as a stream, in large chunks; a read error ends the stream, and error()
// tells it.
class FileReadBuffer final : public std::streambuf {
 public:
  explicit FileReadBuffer(std::FILE* file) : file_(file) {}

  // errno of a read that failed; 0 while none did.
  int error() const { return error_; }

 protected:
  int_type underflow() override {
    errno = 0;
    const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (n == 0) {
      if (std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
      return traits_type::eof();
    }
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  std::FILE* file_;
  std::array<char, 65536> buffer_{};
  int error_ = 0;
};

}  // namespace tessaline
