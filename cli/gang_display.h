#pragma once
// The progress of a gang download on a terminal: one line per programmer (path, serial, bar,
// percent, state), redrawn in place with cursor movements. The workers report concurrently. A
// change of stage is drawn at once; block progress by a drawing thread, at most every 100 ms,
// so that the last state is on the screen however long the programmers then take.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "link/hid_types.h"
#include "protocol/session.h"

namespace tessaline::cli {

class GangDisplay {
 public:
  // `columns`: the terminal's width; lines are cut to fit so that the redraw stays in place.
  GangDisplay(std::FILE* out, const std::vector<link::DeviceInfo>& programmers, int columns);
  ~GangDisplay();
  GangDisplay(const GangDisplay&) = delete;
  GangDisplay& operator=(const GangDisplay&) = delete;

  // Thread-safe: called from the workers.
  void Update(std::size_t member, const protocol::SessionProgress& progress);
  // Stops the drawing thread, draws the last state and leaves the lines on the screen. Also done
  // by the destructor.
  void Finish();

  // One programmer's line, without cursor movements.
  static std::string Line(const std::string& label, const protocol::SessionProgress& progress);

 private:
  void DrawLocked();
  void DrawPending(std::stop_token stop);

  std::FILE* out_;
  const std::size_t columns_;
  std::mutex mutex_;
  std::condition_variable_any pending_;  // a progress not yet drawn
  std::vector<std::string> labels_;
  std::vector<protocol::SessionProgress> states_;
  bool drawn_ = false;
  bool dirty_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::jthread drawer_;  // last: stopped and joined before the members above go
};

// "sim:2 (SIM1002)", or the path alone when there is no serial.
std::string ProgrammerLabel(const link::DeviceInfo& programmer);

}  // namespace tessaline::cli
