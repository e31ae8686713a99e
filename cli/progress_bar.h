#pragma once
// A single download's progress on a terminal: one line on stderr, redrawn in place, with the step
// under way before the data blocks ("connecting") and after them ("closing").

#include <cstdio>
#include <string>

#include "protocol/session.h"

namespace tessaline::cli {

// "[######--------------]  30%": a bar `width` characters wide and the percentage, 0 to 100.
std::string BarText(int position, int width);
// What a session is doing, in a word or two: "connecting", "block 3/12", "closing".
std::string StepText(const protocol::SessionProgress& progress);

class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* out) : out_(out) {}
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Draw(const protocol::SessionProgress& progress);
  // Ends the line, if one was drawn.
  void Finish();

 private:
  std::FILE* out_;
  bool drawn_ = false;
  std::string last_;
};

}  // namespace tessaline::cli
