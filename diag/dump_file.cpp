/*
 * Wraps a C stream and keeps the first error met while opening, writing or closing. Call Close to
 * learn whether buffered bytes could be written out, because the destructor discards the result of
 * fclose.
 */
#include "diag/dump_file.h"

#include <cerrno>

#ifdef _WIN32
#include <share.h>
#endif

namespace tessaline::diag {

namespace {

std::FILE* OpenForWriting(const std::filesystem::path& path) {
#ifdef _WIN32
  // Not shared with other openers while the dump is being written.
  return ::_wfsopen(path.c_str(), L"wb", _SH_DENYRW);
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

}  // namespace

DumpFile::DumpFile(std::filesystem::path file) : path_(std::move(file)) {
  errno = 0;
  file_ = OpenForWriting(path_);
  if (file_ == nullptr) Fail(errno);
}

DumpFile::~DumpFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void DumpFile::Fail(int err) {
  if (!error_.ok()) return;
  error_.failure = Failure::Io;
  error_.file = path_;
  // A failed call may leave errno at 0, which would read as success, so EIO stands in for it.
  error_.reason = std::error_code(err != 0 ? err : EIO, std::generic_category());
}

void DumpFile::Write(std::string_view bytes) {
  if (file_ == nullptr || !ok() || bytes.empty()) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail(errno);
}

DumpError DumpFile::Close() {
  if (file_ != nullptr) {
    errno = 0;
    // The stream is closed even when the flush fails, and each errno is saved before the next call
    // can change it.
    const bool flushed = std::fflush(file_) == 0;
    const int flushErr = errno;
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    const int closeErr = errno;
    // fclose ends the stream even on failure; clearing the pointer keeps the destructor or a
    // second Close from closing it again.
    file_ = nullptr;
    if (!flushed) Fail(flushErr);
    if (!closed) Fail(closeErr);
  }
  return error_;
}

}  // namespace tessaline::diag
