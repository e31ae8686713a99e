#include "cli/progress_bar.h"

namespace tessaline::cli {

void ProgressBar::Draw(const protocol::DownloadProgress& p) {
  // 254 blocks at most: a redraw per block costs nothing, but skip what would not change.
  if (drawn_ && p.position == lastPosition_ && p.blocksDone == lastBlocks_) return;
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  const int filled = p.position * kWidth / 100;
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kWidth] = '\0';
  std::fprintf(out_, "\r[%s] %3d%%  block %u/%u  %u/%u bytes", bar, p.position, p.blocksDone,
               p.blocksTotal, p.bytesDone, p.bytesTotal);
  std::fflush(out_);
  drawn_ = true;
  lastPosition_ = p.position;
  lastBlocks_ = p.blocksDone;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace tessaline::cli
