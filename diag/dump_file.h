#pragma once
// A dump file open for writing: created if missing, truncated if present, closed when the object
// goes. Every failure carries the file and the OS's reason; nothing here turns it into words.

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/failure.h"

namespace tessaline::diag {

struct DumpError {
  Failure failure = Failure::None;  // Failure::Io when the file could not be created or written
  std::filesystem::path file;
  std::error_code reason;  // the OS's error
  bool ok() const { return failure == Failure::None; }
};

class DumpFile {
 public:
  explicit DumpFile(std::filesystem::path file);
  ~DumpFile();
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;

  // False once opening or any write has failed; error() then says why. Writes after a failure
  // are ignored, so the first reason is the one kept.
  bool ok() const { return error_.ok(); }
  const DumpError& error() const { return error_; }

  void Write(std::string_view bytes);
  // Flushes and closes; a failure of the final flush is reported like a failed write.
  DumpError Close();

 private:
  void Fail(int err);

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  DumpError error_;
};

}  // namespace tessaline::diag
