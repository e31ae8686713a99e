/*
 * Keeps the latest progress of every programmer and turns it into the lines of a live block. The
 * constructor fixes the labels, Update stores a worker's report under the block's lock and asks
 * for a redraw, and the block calls back for the lines.
 */
#include "cli/gang_display.h"

#include <algorithm>

#include "cli/progress_bar.h"
#include "core/printable_text.h"

namespace tessaline::cli {

std::string ProgrammerLabel(const link::DeviceInfo& programmer) {
  if (programmer.serial.empty()) return PrintableText(programmer.path);
  return PrintableText(programmer.path) + " (" + PrintableText(programmer.serial) + ")";
}

std::string GangDisplay::Line(const std::string& label, const protocol::SessionProgress& p) {
  std::string state;
  if (p.ended) {
    state = p.failure == Failure::None ? "done" : "FAILED: " + std::string(FailureName(p.failure));
  } else {
    state = StepText(p);
  }
  return label + "  " + BarText(p.download.position, 20) + "  " + state;
}

std::vector<std::string> GangDisplay::Labels(const std::vector<link::DeviceInfo>& programmers) {
  std::vector<std::string> labels;
  std::size_t width = 0;
  for (const link::DeviceInfo& p : programmers) {
    labels.push_back(ProgrammerLabel(p));
    width = std::max(width, labels.back().size());
  }
  // Pads to the longest label so that the bars line up: beside a label of 14 bytes, one of 5 gets
  // 9 spaces. The width counts bytes.
  for (std::string& label : labels) label.resize(width, ' ');
  return labels;
}

GangDisplay::GangDisplay(std::FILE* out, const std::vector<link::DeviceInfo>& programmers,
                         int columns)
    : labels_(Labels(programmers)), states_(programmers.size()), block_(out, columns, [this] {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < states_.size(); ++i)
          lines.push_back(Line(labels_[i], states_[i]));
        return lines;
      }) {}

void GangDisplay::Update(std::size_t member, const protocol::SessionProgress& progress) {
  const auto lock = block_.Lock();
  if (member >= states_.size()) return;
  // Compared before the old state is overwritten. A new step or the end is drawn at once; mere
  // movement within a step goes through DrawSoonLocked.
  const bool newStage =
      states_[member].step != progress.step || states_[member].ended != progress.ended;
  states_[member] = progress;
  if (newStage) {
    block_.DrawLocked();
  } else {
    block_.DrawSoonLocked();
  }
}

}  // namespace tessaline::cli
