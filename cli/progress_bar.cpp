#include "cli/progress_bar.h"

#include <algorithm>

namespace tessaline::cli {

void ProgressBar::Draw(const protocol::SessionProgress& p) {
  using protocol::SessionStep;
  if (p.ended) return;
  constexpr int kWidth = 30;
  const auto& d = p.download;
  std::string text = "\r[";
  const int filled = d.position * kWidth / 100;
  for (int i = 0; i < kWidth; ++i) text += i < filled ? '#' : '-';
  text += "] ";
  const std::string percent = std::to_string(d.position);
  text += std::string(3 - std::min<std::size_t>(3, percent.size()), ' ') + percent + "%  ";
  switch (p.step) {
    case SessionStep::Open:
      text += "opening";
      break;
    case SessionStep::Connect:
      text += "connecting";
      break;
    case SessionStep::Begin:
    case SessionStep::Header:
      text += "downloading";
      break;
    case SessionStep::Block:
      text += "block " + std::to_string(d.blocksDone) + "/" + std::to_string(d.blocksTotal) + "  " +
              std::to_string(d.bytesDone) + "/" + std::to_string(d.bytesTotal) + " bytes";
      break;
    case SessionStep::Close:
      text += "closing";
      break;
  }
  // 254 blocks at most: a redraw per block costs nothing, but skip what would not change. A line
  // shorter than the one before is padded to cover it.
  if (drawn_ && text == last_) return;
  std::string padded = text;
  if (padded.size() < last_.size()) padded.append(last_.size() - padded.size(), ' ');
  std::fputs(padded.c_str(), out_);
  std::fflush(out_);
  drawn_ = true;
  last_ = std::move(text);
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace tessaline::cli
