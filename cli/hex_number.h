#pragma once
// Numbers as the command line prints them in messages: "0x" and upper-case digits, zero-padded.

#include <cstdio>
#include <string>

namespace tessaline::cli {

inline std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace tessaline::cli
