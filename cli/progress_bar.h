#pragma once
// The download's progress bar on a terminal: one line on stderr, redrawn in place.

#include <cstdio>

#include "protocol/download.h"

namespace tessaline::cli {

class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* out) : out_(out) {}
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Draw(const protocol::DownloadProgress& progress);
  // Ends the line, if one was drawn.
  void Finish();

 private:
  std::FILE* out_;
  bool drawn_ = false;
  int lastPosition_ = -1;
  unsigned lastBlocks_ = 0;
};

}  // namespace tessaline::cli
