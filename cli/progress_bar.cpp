#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace tessaline::cli {

std::string BarText(int position, int width) {
  position = std::clamp(position, 0, 100);
  std::string bar(static_cast<std::size_t>(width), '-');
  // The division rounds down, so the bar is full only at 100: at width 30, position 99 gives 29
  // marks.
  std::fill_n(bar.begin(), position * width / 100, '#');
  // The percentage is padded to four characters, which StationDisplay::SlotLine relies on when it
  // cuts them off the end.
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", position);
  return "[" + bar + "] " + percent;
}

std::string StepText(const protocol::SessionProgress& p) {
  using protocol::SessionStep;
  const auto& d = p.download;
  switch (p.step) {
    case SessionStep::Open:
      return "opening";
    case SessionStep::Connect:
      return "connecting";
    case SessionStep::Begin:
    case SessionStep::Header:
      return "downloading";
    case SessionStep::Block:
      if (d.blocksTotal == 0) return "downloading";
      return "block " + std::to_string(d.blocksDone) + "/" + std::to_string(d.blocksTotal);
    case SessionStep::Close:
      return "closing";
  }
  return "";
}

void ProgressBar::Draw(const protocol::SessionProgress& p) {
  if (p.ended) return;
  const auto& d = p.download;
  std::string text = "\r";
  text += BarText(d.position, 30);
  text += "  ";
  text += StepText(p);
  if (p.step == protocol::SessionStep::Block && d.blocksTotal > 0) {
    text += "  " + std::to_string(d.bytesDone) + "/" + std::to_string(d.bytesTotal) + " bytes";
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
  // A second call then does nothing, and a later Draw starts a line even if its text is the same.
  drawn_ = false;
}

}  // namespace tessaline::cli
