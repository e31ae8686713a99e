#pragma once
// A block of lines kept at the bottom of a terminal and redrawn in place with cursor movements:
// the live status of the gang download and of the station. Its owner's threads change what the
// lines show while they hold the block's lock; a change of state is drawn at once, a change of
// progress by the block's drawing thread at most every 100 ms, so that the last state is on the
// screen however long the programmers then take.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tessaline::cli {

class LiveBlock {
 public:
  // The block's lines, asked for with the lock held.
  using Lines = std::function<std::vector<std::string>()>;

  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // `columns`: the terminal's width (20 at least is assumed); a line is cut to fit so that the
  // redraw stays in place. Draws the block and starts the drawing thread.
  LiveBlock(std::FILE* out, int columns, Lines lines);
  ~LiveBlock();
  LiveBlock(const LiveBlock&) = delete;
  LiveBlock& operator=(const LiveBlock&) = delete;

  // Guards the block and what its lines show; the calls below but Finish are made holding it.
  [[nodiscard]] std::unique_lock<std::mutex> Lock();
  // Draws the lines now.
  void DrawLocked();
  // Has the lines drawn within the interval.
  void DrawSoonLocked();
  // Takes the block off the screen, so that text can be written where it stood; the next draw
  // puts it back below that text.
  void EraseLocked();
  // The lines on the screen now.
  std::size_t DrawnLinesLocked() const { return drawnLines_; }

  // Stops the drawing thread, draws the last state and leaves it on the screen; nothing is drawn
  // or erased after it. Also done by the destructor.
  void Finish();

 private:
  void DrawPending(std::stop_token stop);

  std::FILE* const out_;
  const std::size_t columns_;
  const Lines lines_;
  std::mutex mutex_;
  std::condition_variable_any pending_;  // a change not yet drawn
  std::size_t drawnLines_ = 0;
  bool dirty_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::jthread drawer_;  // last: stopped and joined before the members above go
};

}  // namespace tessaline::cli
