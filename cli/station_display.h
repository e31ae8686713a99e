#pragma once
// The station's live status on a terminal: one line per slot used so far (programmer, bar,
// state) and a line of counters, redrawn in place on stderr (a live block); each unit's line
// goes to stdout above the status. Slot changes come from the station's threads.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/live_block.h"
#include "station/station.h"

namespace tessaline::cli {

class StationDisplay {
 public:
  // `live`: draw the status on `status` (a terminal); otherwise only the unit lines are printed.
  StationDisplay(std::FILE* status, bool live, int columns);
  StationDisplay(const StationDisplay&) = delete;
  StationDisplay& operator=(const StationDisplay&) = delete;

  void SlotChanged(std::size_t slot, const station::SlotView& view);
  void CountersChanged(const station::Counters& counters);
  // Writes `text` (whole lines) to `out` above the status.
  void Print(std::FILE* out, const std::string& text);
  // Writes `text` (whole lines) to standard output above the status; false when it did not
  // arrive (WriteStandardOutput).
  bool PrintOut(const std::string& text);
  // Leaves the last status on the screen. Also done by the destructor.
  void Finish();

  // One slot's line and the counters' line, without cursor movements.
  static std::string SlotLine(std::size_t slot, const station::SlotView& view);
  static std::string CountersLine(const station::Counters& counters);

 private:
  std::vector<std::string> LinesLocked() const;

  // Guarded by the block's lock.
  std::vector<station::SlotView> slots_;  // the slots used so far
  station::Counters counters_;
  std::optional<LiveBlock> block_;  // on a terminal only; last: draws the members above
};

}  // namespace tessaline::cli
