#include "cli/gang_display.h"

#include <algorithm>

namespace tessaline::cli {
namespace {

constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr int kBarWidth = 20;

std::string StateText(const protocol::SessionProgress& p) {
  using protocol::SessionStep;
  if (p.ended) {
    return p.failure == Failure::None ? "done" : "FAILED: " + std::string(FailureName(p.failure));
  }
  switch (p.step) {
    case SessionStep::Open:
      return "opening";
    case SessionStep::Connect:
      return "connecting";
    case SessionStep::Begin:
    case SessionStep::Header:
      return "downloading";
    case SessionStep::Block:
      return "block " + std::to_string(p.download.blocksDone) + "/" +
             std::to_string(p.download.blocksTotal);
    case SessionStep::Close:
      return "closing";
  }
  return "";
}

}  // namespace

std::string ProgrammerLabel(const link::DeviceInfo& programmer) {
  if (programmer.serial.empty()) return programmer.path;
  return programmer.path + " (" + programmer.serial + ")";
}

std::string GangDisplay::Line(const std::string& label, const protocol::SessionProgress& p) {
  const int position = std::clamp(p.download.position, 0, 100);
  std::string bar(kBarWidth, '-');
  std::fill_n(bar.begin(), position * kBarWidth / 100, '#');
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", position);
  return label + "  [" + bar + "] " + percent + "  " + StateText(p);
}

GangDisplay::GangDisplay(std::FILE* out, const std::vector<link::DeviceInfo>& programmers,
                         int columns)
    : out_(out),
      columns_(static_cast<std::size_t>(std::max(columns, 20))),
      states_(programmers.size()) {
  std::size_t width = 0;
  for (const link::DeviceInfo& p : programmers) {
    labels_.push_back(ProgrammerLabel(p));
    width = std::max(width, labels_.back().size());
  }
  for (std::string& label : labels_) label.resize(width, ' ');
  {
    std::lock_guard lock(mutex_);
    DrawLocked();
  }
  drawer_ = std::jthread([this](std::stop_token stop) { DrawPending(stop); });
}

GangDisplay::~GangDisplay() { Finish(); }

void GangDisplay::Update(std::size_t member, const protocol::SessionProgress& progress) {
  std::lock_guard lock(mutex_);
  if (finished_ || member >= states_.size()) return;
  const bool newStage =
      states_[member].step != progress.step || states_[member].ended != progress.ended;
  states_[member] = progress;
  if (newStage) {
    DrawLocked();
  } else {
    dirty_ = true;
    pending_.notify_one();
  }
}

void GangDisplay::DrawPending(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!pending_.wait(lock, stop, [this] { return dirty_; })) return;
    // At most one redraw per interval: wait for its end (a stop request cuts it short).
    const auto next = lastDraw_ + kRedrawInterval;
    pending_.wait_until(lock, stop, next, [] { return false; });
    if (stop.stop_requested()) return;
    if (dirty_) DrawLocked();
  }
}

void GangDisplay::Finish() {
  if (drawer_.joinable()) {
    drawer_.request_stop();
    drawer_.join();
  }
  std::lock_guard lock(mutex_);
  if (finished_) return;
  DrawLocked();
  finished_ = true;
}

void GangDisplay::DrawLocked() {
  std::string text;
  // Back to the first line of the block drawn before.
  if (drawn_ && !states_.empty()) text += "\x1b[" + std::to_string(states_.size()) + "A";
  for (std::size_t i = 0; i < states_.size(); ++i) {
    std::string line = Line(labels_[i], states_[i]);
    // A line as wide as the terminal would wrap and push the block down: keep one column free.
    if (line.size() >= columns_) line.resize(columns_ - 1);
    text += "\r\x1b[2K" + line + "\n";
  }
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
  drawn_ = true;
  dirty_ = false;
  lastDraw_ = std::chrono::steady_clock::now();
}

}  // namespace tessaline::cli
