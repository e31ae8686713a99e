#include "cli/live_block.h"

#include <algorithm>

namespace tessaline::cli {

LiveBlock::LiveBlock(std::FILE* out, int columns, Lines lines)
    : out_(out),
      columns_(static_cast<std::size_t>(std::max(columns, 20))),
      lines_(std::move(lines)) {
  {
    std::lock_guard lock(mutex_);
    DrawLocked();
  }
  drawer_ = std::jthread([this](std::stop_token stop) { DrawPending(stop); });
}

LiveBlock::~LiveBlock() { Finish(); }

std::unique_lock<std::mutex> LiveBlock::Lock() { return std::unique_lock(mutex_); }

void LiveBlock::DrawSoonLocked() {
  if (finished_) return;
  dirty_ = true;
  pending_.notify_one();
}

void LiveBlock::DrawPending(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!pending_.wait(lock, stop, [this] { return dirty_; })) return;
    // At most one redraw per interval: wait for its end (a stop request cuts it short).
    pending_.wait_until(lock, stop, lastDraw_ + kRedrawInterval, [] { return false; });
    if (stop.stop_requested()) return;
    if (dirty_) DrawLocked();
  }
}

void LiveBlock::Finish() {
  if (drawer_.joinable()) {
    drawer_.request_stop();
    drawer_.join();
  }
  std::lock_guard lock(mutex_);
  if (finished_) return;
  DrawLocked();
  finished_ = true;
}

void LiveBlock::EraseLocked() {
  if (finished_ || drawnLines_ == 0) return;
  const std::string text = "\x1b[" + std::to_string(drawnLines_) + "A\r\x1b[J";
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
  drawnLines_ = 0;
}

void LiveBlock::DrawLocked() {
  if (finished_) return;
  std::vector<std::string> lines = lines_();
  std::string text;
  // Back to the first line of the block drawn before.
  if (drawnLines_ > 0) text += "\x1b[" + std::to_string(drawnLines_) + "A";
  for (std::string& line : lines) {
    // A line as wide as the terminal would wrap and push the block down: keep one column free.
    if (line.size() >= columns_) line.resize(columns_ - 1);
    text += "\r\x1b[2K" + line + "\n";
  }
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
  drawnLines_ = lines.size();
  dirty_ = false;
  lastDraw_ = std::chrono::steady_clock::now();
}

}  // namespace tessaline::cli
