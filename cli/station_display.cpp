#include "cli/station_display.h"

#include <algorithm>

namespace tessaline::cli {
namespace {

constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr int kBarWidth = 20;

std::string StateText(const station::SlotView& v) {
  using protocol::SessionStep;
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
  switch (v.progress.step) {
    case SessionStep::Open:
      return "opening";
    case SessionStep::Connect:
      return "connecting";
    case SessionStep::Begin:
    case SessionStep::Header:
    case SessionStep::Block:
      if (v.progress.download.blocksTotal == 0) return "downloading";
      return "block " + std::to_string(v.progress.download.blocksDone) + "/" +
             std::to_string(v.progress.download.blocksTotal);
    case SessionStep::Close:
      return "closing";
  }
  return "loading";
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return out;
}

std::string StationDisplay::SlotLine(std::size_t slot, const station::SlotView& v) {
  char number[8];
  std::snprintf(number, sizeof number, "%2zu", slot + 1);
  std::string label = v.path.empty() ? "-" : Printable(v.path);
  if (!v.serial.empty()) label += " (" + Printable(v.serial) + ")";
  if (label.size() < 24) label.resize(24, ' ');
  int position = 0;
  if (v.state == station::SlotState::Loaded) position = 100;
  if (v.state == station::SlotState::Loading || v.state == station::SlotState::Failed) {
    position = std::clamp(v.progress.download.position, 0, 100);
  }
  std::string bar(kBarWidth, '-');
  std::fill_n(bar.begin(), position * kBarWidth / 100, '#');
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", position);
  return std::string(number) + "  " + label + "  [" + bar + "] " + percent + "  " + StateText(v);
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

StationDisplay::StationDisplay(std::FILE* status, bool live, int columns)
    : status_(status), live_(live), columns_(static_cast<std::size_t>(std::max(columns, 20))) {
  if (!live_) return;
  {
    std::lock_guard lock(mutex_);
    DrawLocked();
  }
  drawer_ = std::jthread([this](std::stop_token stop) { DrawPending(stop); });
}

StationDisplay::~StationDisplay() { Finish(); }

void StationDisplay::SlotChanged(std::size_t slot, const station::SlotView& view) {
  if (!live_) return;
  std::lock_guard lock(mutex_);
  if (finished_) return;
  if (slot >= slots_.size()) slots_.resize(slot + 1);
  const bool newState = slots_[slot].state != view.state || slots_[slot].present != view.present ||
                        slots_[slot].progress.step != view.progress.step || slot >= drawnLines_;
  slots_[slot] = view;
  if (newState) {
    DrawLocked();
  } else {
    dirty_ = true;
    pending_.notify_one();
  }
}

void StationDisplay::CountersChanged(const station::Counters& counters) {
  if (!live_) return;
  std::lock_guard lock(mutex_);
  if (finished_) return;
  counters_ = counters;
  DrawLocked();
}

void StationDisplay::Print(std::FILE* out, const std::string& text) {
  std::lock_guard lock(mutex_);
  const bool redraw = live_ && !finished_;
  if (redraw) EraseLocked();
  std::fputs(text.c_str(), out);
  std::fflush(out);
  if (redraw) DrawLocked();
}

void StationDisplay::DrawPending(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!pending_.wait(lock, stop, [this] { return dirty_; })) return;
    pending_.wait_until(lock, stop, lastDraw_ + kRedrawInterval, [] { return false; });
    if (stop.stop_requested()) return;
    if (dirty_) DrawLocked();
  }
}

void StationDisplay::Finish() {
  if (drawer_.joinable()) {
    drawer_.request_stop();
    drawer_.join();
  }
  std::lock_guard lock(mutex_);
  if (finished_) return;
  if (live_) DrawLocked();
  finished_ = true;
}

void StationDisplay::EraseLocked() {
  if (drawnLines_ == 0) return;
  const std::string text = "\x1b[" + std::to_string(drawnLines_) + "A\r\x1b[J";
  std::fputs(text.c_str(), status_);
  std::fflush(status_);
  drawnLines_ = 0;
}

void StationDisplay::DrawLocked() {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < slots_.size(); ++i) lines.push_back(SlotLine(i, slots_[i]));
  lines.push_back(CountersLine(counters_));
  std::string text;
  // Back to the first line of the block drawn before.
  if (drawnLines_ > 0) text += "\x1b[" + std::to_string(drawnLines_) + "A";
  for (std::string& line : lines) {
    // A line as wide as the terminal would wrap and push the block down: keep one column free.
    if (line.size() >= columns_) line.resize(columns_ - 1);
    text += "\r\x1b[2K" + line + "\n";
  }
  std::fputs(text.c_str(), status_);
  std::fflush(status_);
  drawnLines_ = lines.size();
  dirty_ = false;
  lastDraw_ = std::chrono::steady_clock::now();
}

}  // namespace tessaline::cli
