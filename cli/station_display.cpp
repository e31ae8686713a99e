#include "cli/station_display.h"

#include <algorithm>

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
    // The step is added only when it is known, and a programmer that was removed keeps its failure
    // on the screen with ", taken out" behind it.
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

std::string StationDisplay::SlotLine(std::size_t slot, const station::SlotView& v,
                                     std::size_t columns, std::size_t serialWidth) {
  constexpr std::size_t kGap = 2;         // between the parts
  constexpr std::size_t kWidestBar = 20;  // the bar's inside
  constexpr std::size_t kNarrowestBar = 5;
  constexpr std::size_t kShortestPath = 8;
  char number[8];
  // Slots count from 0 in the code and from 1 on the screen, so slot 0 shows as " 1".
  std::snprintf(number, sizeof number, "%2zu", slot + 1);
  const std::string state = StateText(v);
  int position = 0;
  if (v.state == station::SlotState::Loaded) position = 100;
  if (v.state == station::SlotState::Loading || v.state == station::SlotState::Failed) {
    position = v.progress.download.position;
  }

  // The number and the state always; then, as the width allows, the percentage, the serial, the
  // bar and the path, in that order of need.
  const std::size_t width = columns > 0 ? columns - 1 : 0;
  // With 80 columns the width is 79. A two-digit number, the gap and the state "loaded" take 10,
  // which leaves 69.
  const std::size_t taken = std::string_view(number).size() + kGap + state.size();
  // The sizes are unsigned, so a state longer than the line must give 0 here and not wrap round to
  // a huge room. The state itself is not cut.
  std::size_t room = width > taken ? width - taken : 0;
  // Takes the columns whole or not at all, so a part that does not fit leaves the room to the next
  // one.
  const auto take = [&room](std::size_t n) {
    if (n > room) return false;
    room -= n;
    return true;
  };
  const std::string bar = BarText(position, 0);  // "[] NNN%"
  const std::string percent = bar.substr(bar.size() - 4);
  // Four characters and the gap: in the example, 69 becomes 63.
  const bool showPercent = take(percent.size() + kGap);
  std::string serial = v.serial.empty() ? "-" : PrintableText(v.serial);
  // The serial column may shrink to the room left, but needs at least one character besides its
  // gap. A width of 7 takes 9 and leaves 54.
  const std::size_t serialColumns = std::min(std::max<std::size_t>(serialWidth, 1) + kGap, room);
  const bool showSerial = serialColumns > kGap && take(serialColumns);
  if (showSerial) {
    const std::size_t cut = serialColumns - kGap;
    // A cut serial ends in "~" to show that it goes on: 20 characters in 16 columns become 15 and
    // the mark. A single column has no space for the mark.
    if (serial.size() > cut)
      serial = serial.substr(0, cut > 1 ? cut - 1 : cut) + (cut > 1 ? "~" : "");
    serial.resize(cut, ' ');
  }
  std::size_t barInside = 0;
  // The percentage and its gap are already paid for, so the bar costs its inside and 3 more. From
  // 54, a bar of 20 leaves 31.
  if (showPercent && room >= kNarrowestBar + 3) {  // "[", "]" and a space before the percentage
    barInside = std::min(kWidestBar, room - 3);
    room -= barInside + 3;
  }
  std::string path = v.path.empty() ? "-" : PrintableText(v.path);
  // A path of up to 8 characters is shown whole or not at all; a longer one needs at least 8
  // columns. That also keeps the subtraction of 3 for the dots below from wrapping.
  const bool showPath = room >= kGap + std::min(kShortestPath, path.size());
  if (showPath && path.size() > room - kGap) path = path.substr(0, room - kGap - 3) + "...";

  std::string line = number;
  line.append(kGap, ' ');
  if (showSerial) line += serial + std::string(kGap, ' ');
  if (barInside > 0) {
    // BarText brings the percentage with it, so it is not added separately.
    line += BarText(position, static_cast<int>(barInside)) + std::string(kGap, ' ');
  } else if (showPercent) {
    line += percent + std::string(kGap, ' ');
  }
  line += state;
  if (showPath) line += std::string(kGap, ' ') + path;
  return line;
}

std::string StationDisplay::CountersLine(const station::Counters& c) {
  std::string text = "loaded " + std::to_string(c.loaded) + "  failed " + std::to_string(c.failed);
  std::string classes;
  for (const auto& [failure, count] : c.failedBy) {
    classes += (classes.empty() ? "" : ", ") + std::string(FailureName(failure)) + " " +
               std::to_string(count);
  }
  if (!classes.empty()) text += " (" + classes + ")";
  text += "  (Ctrl-C ends)";
  return text;
}

namespace {

std::string ProgrammersLine(const std::vector<link::DeviceInfo>& list, const char* one,
                            const char* many) {
  if (list.empty()) return "";
  std::string names;
  for (const link::DeviceInfo& d : list) {
    names += (names.empty() ? "" : ", ") + PrintableText(d.serial.empty() ? d.path : d.serial);
  }
  return std::to_string(list.size()) + (list.size() == 1 ? one : many) + names;
}

}  // namespace

std::string StationDisplay::WaitingLine(const std::vector<link::DeviceInfo>& waiting, bool forJob) {
  if (forJob) {
    return ProgrammersLine(waiting, " programmer waits for a released job: ",
                           " programmers wait for a released job: ");
  }
  return ProgrammersLine(
      waiting, " programmer waits for a free slot: ", " programmers wait for a free slot: ");
}

std::string StationDisplay::HeldElsewhereLine(const std::vector<link::DeviceInfo>& held) {
  return ProgrammersLine(held, " programmer is held by another program: ",
                         " programmers are held by another program: ");
}

// The width used for slot lines is at least 20, while the block receives the columns as given. The
// callback holds this, so the display must stay at its address while the block exists.
StationDisplay::StationDisplay(std::FILE* status, bool live, int columns, bool counters)
    : columns_(static_cast<std::size_t>(std::max(columns, 20))), countersLine_(counters) {
  if (live) block_.emplace(status, columns, [this] { return LinesLocked(); });
}

std::vector<std::string> StationDisplay::LinesLocked() const {
  // The serials line up: as wide as the widest so far, within reason.
  constexpr std::size_t kWidestSerial = 16;
  std::size_t serialWidth = 1;
  for (const station::SlotView& view : slots_) {
    serialWidth = std::max(serialWidth, std::min(kWidestSerial, PrintableText(view.serial).size()));
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    lines.push_back(SlotLine(i, slots_[i], columns_, serialWidth));
  }
  if (countersLine_) lines.push_back(CountersLine(counters_));
  if (!waiting_.empty()) lines.push_back(waiting_);
  if (!held_.empty()) lines.push_back(held_);
  if (!note_.empty()) lines.push_back(note_);
  return lines;
}

void StationDisplay::SlotChanged(std::size_t slot, const station::SlotView& view) {
  if (!block_) return;
  const auto lock = block_->Lock();
  // Slots may report in any order; those skipped over get a default view until their own arrives.
  if (slot >= slots_.size()) slots_.resize(slot + 1);
  // A slot not on the screen yet is a new line: drawn at once.
  const bool newState = slots_[slot].state != view.state || slots_[slot].present != view.present ||
                        slots_[slot].progress.step != view.progress.step ||
                        slot + 1 >= block_->DrawnLinesLocked();
  slots_[slot] = view;
  if (newState) {
    block_->DrawLocked();
  } else {
    // Progress within the same step comes here, so that frequent reports do not each force a draw.
    block_->DrawSoonLocked();
  }
}

void StationDisplay::CountersChanged(const station::Counters& counters) {
  if (!block_) return;
  const auto lock = block_->Lock();
  counters_ = counters;
  block_->DrawLocked();
}

void StationDisplay::WaitingChanged(const std::vector<link::DeviceInfo>& waiting, bool forJob) {
  if (!block_) return;
  const auto lock = block_->Lock();
  waiting_ = WaitingLine(waiting, forJob);
  block_->DrawLocked();
}

void StationDisplay::HeldElsewhereChanged(const std::vector<link::DeviceInfo>& held) {
  if (!block_) return;
  const auto lock = block_->Lock();
  held_ = HeldElsewhereLine(held);
  block_->DrawLocked();
}

void StationDisplay::NoteChanged(const std::string& note) {
  if (!block_) return;
  const auto lock = block_->Lock();
  if (note == note_) return;
  note_ = note;
  block_->DrawLocked();
}

void StationDisplay::Print(std::FILE* out, const std::string& text) {
  if (!block_) {
    std::fputs(text.c_str(), out);
    std::fflush(out);
    return;
  }
  // Held from the erase to the redraw, so that no other update draws the block in the middle of
  // the text.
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
  // This takes the output mutex while the block's lock is held. Code that holds the output mutex
  // must therefore not ask for the block's lock, or the two could wait for each other. The block
  // is drawn again even if the write failed.
  const bool written = WriteStandardOutput(text);
  block_->DrawLocked();
  return written;
}

void StationDisplay::Finish() {
  if (block_) block_->Finish();
}

}  // namespace tessaline::cli
