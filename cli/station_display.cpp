#include "cli/station_display.h"

#include "cli/progress_bar.h"
#include "cli/standard_streams.h"
#include "core/printable_text.h"

namespace tessaline::cli {
namespace {

std::string StateText(const station::SlotView& v) {
  switch (v.state) {
    case station::SlotState::Waiting:
      return "waiting for a programmer";
    case station::SlotState::Loaded:
      return v.present ? "loaded" : "loaded, taken out";
    case station::SlotState::Failed: {
      std::string text = "FAILED: " + std::string(FailureName(v.failure));
      if (v.failedAt) text += " at " + std::string(protocol::SessionStepName(v.failedAt->step));
      return v.present ? text : text + ", taken out";
    }
    case station::SlotState::Loading:
      break;
  }
  return StepText(v.progress);
}

}  // namespace

std::string StationDisplay::SlotLine(std::size_t slot, const station::SlotView& v) {
  char number[8];
  std::snprintf(number, sizeof number, "%2zu", slot + 1);
  std::string label = v.path.empty() ? "-" : PrintableText(v.path);
  if (!v.serial.empty()) label += " (" + PrintableText(v.serial) + ")";
  if (label.size() < 24) label.resize(24, ' ');
  int position = 0;
  if (v.state == station::SlotState::Loaded) position = 100;
  if (v.state == station::SlotState::Loading || v.state == station::SlotState::Failed) {
    position = v.progress.download.position;
  }
  return std::string(number) + "  " + label + "  " + BarText(position, 20) + "  " + StateText(v);
}

std::string StationDisplay::CountersLine(const station::Counters& c) {
  std::string text = "loaded " + std::to_string(c.loaded) + "  failed " + std::to_string(c.failed);
  std::string classes;
  for (const auto& [failure, count] : c.failedBy) {
    classes += (classes.empty() ? "" : ", ") + std::string(FailureName(failure)) + " " +
               std::to_string(count);
  }
  if (!classes.empty()) text += " (" + classes + ")";
  return text + "  (Ctrl-C ends)";
}

StationDisplay::StationDisplay(std::FILE* status, bool live, int columns) {
  if (live) block_.emplace(status, columns, [this] { return LinesLocked(); });
}

std::vector<std::string> StationDisplay::LinesLocked() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < slots_.size(); ++i) lines.push_back(SlotLine(i, slots_[i]));
  lines.push_back(CountersLine(counters_));
  return lines;
}

void StationDisplay::SlotChanged(std::size_t slot, const station::SlotView& view) {
  if (!block_) return;
  const auto lock = block_->Lock();
  if (slot >= slots_.size()) slots_.resize(slot + 1);
  // A slot not on the screen yet is a new line: drawn at once.
  const bool newState = slots_[slot].state != view.state || slots_[slot].present != view.present ||
                        slots_[slot].progress.step != view.progress.step ||
                        slot + 1 >= block_->DrawnLinesLocked();
  slots_[slot] = view;
  if (newState) {
    block_->DrawLocked();
  } else {
    block_->DrawSoonLocked();
  }
}

void StationDisplay::CountersChanged(const station::Counters& counters) {
  if (!block_) return;
  const auto lock = block_->Lock();
  counters_ = counters;
  block_->DrawLocked();
}

void StationDisplay::Print(std::FILE* out, const std::string& text) {
  if (!block_) {
    std::fputs(text.c_str(), out);
    std::fflush(out);
    return;
  }
  const auto lock = block_->Lock();
  block_->EraseLocked();
  std::fputs(text.c_str(), out);
  std::fflush(out);
  block_->DrawLocked();
}

bool StationDisplay::PrintOut(const std::string& text) {
  if (!block_) return WriteStandardOutput(text);
  const auto lock = block_->Lock();
  block_->EraseLocked();
  const bool written = WriteStandardOutput(text);
  block_->DrawLocked();
  return written;
}

void StationDisplay::Finish() {
  if (block_) block_->Finish();
}

}  // namespace tessaline::cli
