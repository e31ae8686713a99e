#pragma once
// The options of the download verb, for one programmer and for several at once. Every file
// argument is a path from here on, made once from the UTF-8 text of the command line.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/ack_timeout_option.h"
#include "cli/image_options.h"
#include "cli/simulate_options.h"
#include "station/unit_record.h"

namespace tessaline::cli {

struct DownloadCliOptions {
  ImageOptions image;                // FILE and --chip, or --job
  std::vector<std::string> devices;  // --device, repeatable
  SimulateOptions simulate;
  unsigned timeoutMs = kDefaultAckTimeoutMs;
  std::optional<double> waitSeconds;
  bool json = false;
  bool quiet = false;
  bool progress = false;
  std::optional<std::filesystem::path> dumpReports;  // folder for the OUT report dumps (one)
  std::optional<std::filesystem::path> log;          // the unit log, as the station keeps it
  std::string records;     // --records: the plant's table (ODBC), through the log; never shown
  station::MadeBy madeBy;  // --operator, --work-order, --lot
  // Several programmers at once.
  bool all = false;
  std::optional<unsigned> waitCount;
  bool repeat = false;
};

}  // namespace tessaline::cli
