#pragma once
// One production line per PC: a station (the command line's or a station window) holds the
// line alone; gang downloads share it with each other (two gangs on different ports are a real
// use) but not with a station. The lock is machine-wide, for every user of the PC, and goes with
// its process however that ends: a lock left by a process that was killed blocks nobody.
//
// Linux: flock on a file in the system's run folder (/run/lock, else /tmp), exclusive for the
// station, shared for a gang; the station writes who it is into the file for the refusal of the
// next one. Windows: named objects in the global namespace, a mutex for the station and an event
// for the gangs, and a small shared section with the station's description. Each platform's
// file (station_lock_linux.cpp, station_lock_win32.cpp) is chosen by the build.

#include <cstdint>
#include <memory>
#include <string>

#include "core/failure.h"
#include "core/os_error.h"
#include "link/hid_backend.h"

namespace tessaline::station {

enum class LineRole : std::uint8_t {
  Station,  // alone on the PC
  Gang,     // beside other gangs, never beside a station
};

// The station that holds the line, as it described itself (text another process wrote: show it
// through PrintableText). Empty fields when it could not be read.
struct LineHolder {
  std::string pid;
  std::string program;  // "tessaline-cli station", "tessaline --station", ...
  std::string since;    // local time, as LocalTimeText writes it
};

enum class LineRefusal : std::uint8_t {
  None,     // taken (or not needed)
  Station,  // a station runs: `holder` says which
  Gangs,    // a gang download runs (a station only is refused for it)
  Failed,   // the lock could not be made: `osError`, at `where`
};

class LineLock;

struct LineLockResult {
  std::unique_ptr<LineLock> lock;  // set when taken; null also when none was needed
  LineRefusal refusal = LineRefusal::None;
  LineHolder holder;  // Station
  OsError osError{};  // Failed
  std::string where;  // the lock's file or object name
  bool taken() const { return refusal == LineRefusal::None; }
  // InUse when another holds the line, Io when the lock could not be made, else None.
  Failure failure() const {
    if (refusal == LineRefusal::None) return Failure::None;
    return refusal == LineRefusal::Failed ? Failure::Io : Failure::InUse;
  }
};

class LineLock {
 public:
  // Takes the line for `role`. `program` names this one for the next one's refusal (the
  // station's; a gang's is not kept). `simulated`: the programmers are simulated ones of this
  // process, and no lock is needed, unless TESSALINE_LINE_LOCK names a place of the test's own
  // (a folder on Linux, a word added to the objects' names on Windows).
  static LineLockResult Take(LineRole role, const std::string& program, bool simulated);
  // The same for the programmers of `backend`: simulated unless it is the system's own.
  static LineLockResult Take(LineRole role, const std::string& program,
                             const link::HidBackend& backend);
  ~LineLock();
  LineLock(const LineLock&) = delete;
  LineLock& operator=(const LineLock&) = delete;

  struct Handles;

 private:
  explicit LineLock(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

// The station's description as it is kept, and read back (one "key value" line each).
std::string LineHolderText(const LineHolder& holder);
LineHolder ParseLineHolder(const std::string& text);

}  // namespace tessaline::station
