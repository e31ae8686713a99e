#pragma once
// The station's unit log: one line per unit, appended and written through to the disk before the
// unit is shown as done, so that a power cut loses at most the unit in flight. The rules of a
// record are unit_log.cpp's; the platform file, chosen by the build (unit_log_linux.cpp,
// unit_log_win32.cpp), opens the file and writes, cuts back and flushes it (log_file.h).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "core/os_error.h"

namespace tessaline::station {

struct LogWriteResult {
  OsError osError{};  // of the write that failed
  // The file at the log's path is no longer the one open (deleted, renamed away or replaced):
  // nothing was written, since a record there would reach no one. osError is then ENOENT.
  bool gone = false;
  bool ok() const { return !osError.failed(); }
};

class UnitLog {
 public:
  virtual ~UnitLog() = default;
  // Appends `line` and a line end and returns once both are on the disk. On failure the line is
  // taken back out of the file as far as the system lets us, so that no half record stays.
  virtual LogWriteResult Append(std::string_view line) = 0;
};

enum class LogOpenProblem : std::uint8_t {
  None,
  CannotOpen,    // the file cannot be created or opened for writing (osError says why)
  NotAFile,      // it is a folder, a FIFO, a device...: records would block or go nowhere
  InUse,         // another station writes to it
  CannotWrite,   // opened, but ending its incomplete last line failed (osError says why)
  NoDataFolder,  // no log was named and the user has no data folder for the default one
};

struct LogOpenResult {
  std::unique_ptr<UnitLog> log;  // set when problem is None
  LogOpenProblem problem = LogOpenProblem::None;
  OsError osError{};
  // The log's last line had no end (a record cut off by a power cut) and was ended, so that the
  // next record starts a line of its own; the cut line stays, and log-csv leaves it out.
  bool endedCutLine = false;
};

// Opens the log at `path` for appending, creating it when missing; an empty path (UnitLogPath
// without a data folder) is NoDataFolder. A last line left without its
// end (a power cut during a write) is ended first, so that the next record starts a line of its
// own (endedCutLine). The log stays locked against other stations until it is destroyed. Each
// record is appended only while the file open is still the one at `path` (LogWriteResult::gone).
LogOpenResult OpenUnitLog(const std::filesystem::path& path);

// Where the log goes when none is named: the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share; on Windows %LOCALAPPDATA%), tessaline/units.jsonl. The folder may not exist
// yet. Empty when the environment names no such folder (HOME unset, as under some service
// managers): the log is then refused rather than put into the current folder, where the next
// run, started elsewhere, would not find it and its records would be split over folders.
std::filesystem::path DefaultUnitLogPath();

// The log a station keeps, for every front end: `given` when named; else the default log, its
// folder made when missing (a folder that cannot be made shows as the log's open failure); empty
// without a data folder (OpenUnitLog says NoDataFolder). A folder the user named is never made: a
// mistyped one is an error, not a new folder.
inline std::filesystem::path UnitLogPath(const std::filesystem::path& given) {
  if (!given.empty()) return given;
  std::filesystem::path path = DefaultUnitLogPath();
  if (!path.empty() && path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  return path;
}

}  // namespace tessaline::station
