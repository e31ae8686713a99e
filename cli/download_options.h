#pragma once
// The options of the download verb, for one programmer and for several at once.

#include <optional>
#include <string>
#include <vector>

#include "cli/simulate_options.h"

namespace tessaline::cli {

struct DownloadCliOptions {
  std::string file;
  std::string chip;
  std::vector<std::string> devices;  // --device, repeatable
  SimulateOptions simulate;
  unsigned timeoutMs = 5000;
  std::optional<double> waitSeconds;
  bool json = false;
  bool quiet = false;
  bool progress = false;
  std::optional<std::string> dumpReports;  // folder for the OUT report dumps (one programmer)
  // Several programmers at once.
  bool all = false;
  std::optional<unsigned> waitCount;
  bool repeat = false;
};

}  // namespace tessaline::cli
