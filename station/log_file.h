#pragma once
// What the unit log needs of the platform's file, and the log over it. The rules of a record
// (written whole and flushed before it counts, else taken back out, and a part that could not be
// taken back ended by the next record) are unit_log.cpp's; the platform files
// (unit_log_linux.cpp, unit_log_win32.cpp) open the file and give its end, a write, a cut back
// and a flush.

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/os_error.h"
#include "station/unit_log.h"

namespace tessaline::station {

class LogFile {
 public:
  struct End {
    OsError osError{};
    std::uint64_t size = 0;
    bool gone = false;  // the file open is no longer the one at the log's path
  };

  virtual ~LogFile() = default;
  virtual End FindEnd() = 0;
  // Writes all of `text` at `at` (the end FindEnd gave), or fails; a failed write may have left
  // part of it in the file.
  virtual OsError Write(std::uint64_t at, std::string_view text) = 0;
  virtual OsError Truncate(std::uint64_t size) = 0;
  virtual OsError Flush() = 0;
};

// The unit log over an open, locked `file`. `endCutLine`: the file's last line has no end (a
// record cut off by a power cut); it is ended at once, and a failure there is CannotWrite.
LogOpenResult OpenedUnitLog(std::unique_ptr<LogFile> file, bool endCutLine);

}  // namespace tessaline::station
