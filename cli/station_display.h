#pragma once
// The station's live status on a terminal: one line per slot used so far (programmer, bar,
// state) and a line of counters, redrawn in place on stderr; each unit's line goes to stdout
// above the status. Slot changes come from the station's threads; block progress is redrawn at
// most every 100 ms by a drawing thread, a change of state at once.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "station/station.h"

namespace tessaline::cli {

class StationDisplay {
 public:
  // `live`: draw the status on `status` (a terminal); otherwise only the unit lines are printed.
  StationDisplay(std::FILE* status, bool live, int columns);
  ~StationDisplay();
  StationDisplay(const StationDisplay&) = delete;
  StationDisplay& operator=(const StationDisplay&) = delete;

  void SlotChanged(std::size_t slot, const station::SlotView& view);
  void CountersChanged(const station::Counters& counters);
  // Writes `text` (whole lines) to `out` above the status.
  void Print(std::FILE* out, const std::string& text);
  // Stops the drawing thread and leaves the last status on the screen. Also done by the
  // destructor.
  void Finish();

  // One slot's line and the counters' line, without cursor movements.
  static std::string SlotLine(std::size_t slot, const station::SlotView& view);
  static std::string CountersLine(const station::Counters& counters);

 private:
  void EraseLocked();
  void DrawLocked();
  void DrawPending(std::stop_token stop);

  std::FILE* status_;
  const bool live_;
  const std::size_t columns_;
  std::mutex mutex_;
  std::condition_variable_any pending_;
  std::vector<station::SlotView> slots_;  // the slots used so far
  station::Counters counters_;
  std::size_t drawnLines_ = 0;
  bool dirty_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::jthread drawer_;  // last: stopped and joined before the members above go
};

// `text` with control characters (a serial number from a device may hold escape sequences)
// shown as '?', so that it cannot move the cursor or change the terminal.
std::string Printable(std::string_view text);

}  // namespace tessaline::cli
