// tessaline-cli log-csv: the station's unit log as CSV for spreadsheets, on stdout.

#include <cerrno>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/download_messages.h"
#include "cli/exit_codes.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "core/os_error_text.h"
#include "core/utf8_path.h"
#include "station/log_csv.h"

namespace tessaline::cli {
namespace {

int RunLogCsv(const std::string& file) {
  std::ifstream log(PathFromUtf8(file), std::ios::binary);
  if (!log) {
    std::cerr << "tessaline-cli: error: cannot read " << file << ": "
              << OsErrorText(OsError::Errno(errno)) << '\n';
    return kExitIo;
  }
  const station::CsvExport exported = station::LogToCsv(log, std::cout);
  if (log.bad()) {
    std::cerr << "tessaline-cli: error: reading " << file << " failed\n";
    return kExitIo;
  }
  for (const std::size_t line : exported.skipped) {
    std::cerr << "tessaline-cli: warning: line " << line << " of " << file
              << " is not a unit record (cut off, or damaged): left out\n";
  }
  if (const std::string failure = StandardOutputFailure(); !failure.empty()) {
    std::cerr << "tessaline-cli: error: the CSV could not be written to the standard output: "
              << failure << '\n';
    return kExitIo;
  }
  return kExitOk;
}

}  // namespace

void RegisterLogCsv(CLI::App& app, Context& context) {
  auto file = std::make_shared<std::string>();
  auto* verb = app.add_subcommand(
      "log-csv", "Print the station's unit log (FILE.jsonl) as CSV for spreadsheets");
  verb->add_option("FILE", *file, "The unit log, as the station writes it")->required();
  verb->callback([&context, file] { context.exitCode = RunLogCsv(*file); });
}

}  // namespace tessaline::cli
