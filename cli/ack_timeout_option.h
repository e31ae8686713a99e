#pragma once
// --timeout MS, as every verb that downloads takes it: the limit of each wait for an
// acknowledgement. Its default is the link's own (link::kDefaultAckTimeout).

#include <CLI/CLI.hpp>
#include <string>

#include "link/programmer.h"

namespace tessaline::cli {

inline constexpr unsigned kDefaultAckTimeoutMs =
    static_cast<unsigned>(link::kDefaultAckTimeout.count());

inline CLI::Option* AddAckTimeoutOption(CLI::App& verb, unsigned& timeoutMs) {
  return verb
      .add_option("--timeout", timeoutMs,
                  "How long to wait for each acknowledgement, in milliseconds")
      ->check(CLI::Range(1u, 3'600'000u))
      ->default_val(kDefaultAckTimeoutMs)
      ->option_text("MS (default " + std::to_string(kDefaultAckTimeoutMs) + ")");
}

}  // namespace tessaline::cli
