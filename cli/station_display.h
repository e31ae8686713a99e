#pragma once
// The production line's live status on a terminal, for the station and the gang download alike:
// one line per slot used so far and, for the station, a line of counters and one for the plant
// records' status, redrawn in place on stderr (a live block); each unit's line goes to stdout
// above the status. Slot changes come from the station's threads.
//
// A slot's line: its number and the programmer's serial first, then the bar and the state, and
// the device path last, shortened to fit. The state is never cut: at 60 columns and more it is
// on the screen whatever the path (a Windows HID path is 82 characters).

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
  // `counters`: the counters' line below the slots (the station's; a gang round has none).
  StationDisplay(std::FILE* status, bool live, int columns, bool counters = true);
  StationDisplay(const StationDisplay&) = delete;
  StationDisplay& operator=(const StationDisplay&) = delete;

  void SlotChanged(std::size_t slot, const station::SlotView& view);
  void CountersChanged(const station::Counters& counters);
  // The programmers that wait for a free slot, and those that another program holds: a line each
  // below the counters while any are (StationObserver::WaitingChanged, HeldElsewhereChanged).
  // `forJob`: they wait for a released job (none is released), not for a slot.
  void WaitingChanged(const std::vector<link::DeviceInfo>& waiting, bool forJob = false);
  void HeldElsewhereChanged(const std::vector<link::DeviceInfo>& held);
  // Text shown on a line of its own below the counters (the plant records' status, whose state
  // comes first so that a cut at the terminal's width takes only its reason); from any thread.
  void NoteChanged(const std::string& note);
  // Writes `text` (whole lines) to `out` above the status.
  void Print(std::FILE* out, const std::string& text);
  // Writes `text` (whole lines) to standard output above the status; false when it did not
  // arrive (WriteStandardOutput).
  bool PrintOut(const std::string& text);
  // Leaves the last status on the screen. Also done by the destructor.
  void Finish();

  // One slot's line, without cursor movements, within `columns` - 1 characters (the last column
  // is left free); the serial takes `serialWidth` columns (padded, or cut) when there is room.
  static std::string SlotLine(std::size_t slot, const station::SlotView& view, std::size_t columns,
                              std::size_t serialWidth);
  // The counters' line.
  static std::string CountersLine(const station::Counters& counters);
  // "2 programmers wait for a free slot: SER1, SER2" (each by its serial, else its path), and
  // "1 programmer is held by another program: SER3"; "" for none.
  static std::string WaitingLine(const std::vector<link::DeviceInfo>& waiting, bool forJob = false);
  static std::string HeldElsewhereLine(const std::vector<link::DeviceInfo>& held);

 private:
  std::vector<std::string> LinesLocked() const;

  // Guarded by the block's lock.
  std::vector<station::SlotView> slots_;  // the slots used so far
  station::Counters counters_;
  std::string waiting_, held_;  // their lines
  std::string note_;
  const std::size_t columns_;
  const bool countersLine_;
  std::optional<LiveBlock> block_;  // on a terminal only; last: draws the members above
};

}  // namespace tessaline::cli
