// The terminal's live block (the gang's and the station's status): redrawn in place, lines cut
// to the terminal's width, text printed above it, nothing drawn after the end, and progress drawn
// by the block's own thread at most once per interval.

#include "cli/live_block.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tessaline::cli {
namespace {

using namespace std::chrono_literals;

// What the block writes, read back through a pipe.
class Screen {
 public:
  Screen() {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    EXPECT_EQ(fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
    out = fdopen(fds_[1], "w");
  }
  ~Screen() {
    std::fclose(out);
    close(fds_[0]);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // What was written since the last call.
  std::string Take() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, buffer + n);
    return text;
  }

  // What was written since the last call, waiting up to `limit` for it to end with `ending`.
  std::string TakeUntil(const std::string& ending, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text = Take();
    while (!text.ends_with(ending)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd readable{fds_[0], POLLIN, 0};
      poll(&readable, 1, static_cast<int>(left.count()));
      text += Take();
    }
    return text;
  }

  std::FILE* out;

 private:
  int fds_[2] = {-1, -1};
};

std::string Line(const std::string& text) { return "\r\x1b[2K" + text + "\n"; }

TEST(LiveBlock, RedrawsInPlacePrintsAboveAndDrawsNothingAfterTheEnd) {
  Screen screen;
  std::vector<std::string> lines = {"one", std::string(30, 'x')};
  // A width below 20 is taken as 20: a line keeps one column free, so 19 characters.
  LiveBlock block(screen.out, 10, [&] { return lines; });
  EXPECT_EQ(screen.Take(), Line("one") + Line(std::string(19, 'x')));

  {
    const auto lock = block.Lock();
    lines = {"two", "three"};
    block.DrawLocked();
  }
  EXPECT_EQ(screen.Take(), "\x1b[2A" + Line("two") + Line("three"));

  {
    const auto lock = block.Lock();
    block.EraseLocked();
    std::fputs("unit 1\n", screen.out);
    block.DrawLocked();
  }
  EXPECT_EQ(screen.Take(),
            "\x1b[2A\r\x1b[J"
            "unit 1\n" +
                Line("two") + Line("three"));

  {
    const auto lock = block.Lock();
    lines = {"last"};
  }
  block.Finish();
  EXPECT_EQ(screen.Take(), "\x1b[2A" + Line("last"));
  {
    const auto lock = block.Lock();
    block.DrawLocked();
    block.EraseLocked();
    block.DrawSoonLocked();
  }
  block.Finish();
  std::fflush(screen.out);
  EXPECT_EQ(screen.Take(), "");
}

TEST(LiveBlock, ProgressIsDrawnByItsThreadAtMostOncePerInterval) {
  Screen screen;
  int value = 0;
  LiveBlock block(screen.out, 80, [&] { return std::vector<std::string>{std::to_string(value)}; });
  screen.Take();

  // 60 changes over about 300 ms, none drawn by the caller.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 60; ++i) {
    {
      const auto lock = block.Lock();
      value = i;
      block.DrawSoonLocked();
    }
    std::this_thread::sleep_for(5ms);
  }
  // The last one reaches the screen on its own, within the interval (and whatever the machine
  // adds).
  const std::string text = screen.TakeUntil(Line("60"), 10s);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(text.ends_with(Line("60"))) << text;

  // Draws are an interval apart at least: no more than fit into the time taken.
  std::size_t draws = 0;
  for (std::size_t at = text.find("\r\x1b[2K"); at != std::string::npos;
       at = text.find("\r\x1b[2K", at + 1)) {
    ++draws;
  }
  EXPECT_GE(draws, 1u);
  EXPECT_LE(draws, static_cast<std::size_t>(elapsed / LiveBlock::kRedrawInterval) + 1) << text;
}

}  // namespace
}  // namespace tessaline::cli
