#pragma once
// The progress of a gang download on a terminal: one line per programmer (path, serial, bar,
// percent, state), redrawn in place (a live block). The workers report concurrently.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/live_block.h"
#include "link/hid_types.h"
#include "protocol/session.h"

namespace tessaline::cli {

class GangDisplay {
 public:
  // `columns`: the terminal's width; lines are cut to fit so that the redraw stays in place.
  GangDisplay(std::FILE* out, const std::vector<link::DeviceInfo>& programmers, int columns);

  // Thread-safe: called from the workers.
  void Update(std::size_t member, const protocol::SessionProgress& progress);
  // Draws the last state and leaves the lines on the screen. Also done by the destructor.
  void Finish() { block_.Finish(); }

  // One programmer's line, without cursor movements.
  static std::string Line(const std::string& label, const protocol::SessionProgress& progress);

 private:
  static std::vector<std::string> Labels(const std::vector<link::DeviceInfo>& programmers);

  const std::vector<std::string> labels_;
  std::vector<protocol::SessionProgress> states_;  // guarded by the block's lock
  LiveBlock block_;                                // last: draws the members above
};

// "sim:2 (SIM1002)", or the path alone when there is no serial; both made printable.
std::string ProgrammerLabel(const link::DeviceInfo& programmer);

}  // namespace tessaline::cli
