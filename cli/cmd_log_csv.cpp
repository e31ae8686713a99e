// tessaline-cli log-csv: the station's unit log as CSV for spreadsheets, on stdout.

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "core/path_option.h"
#include "cli/standard_streams.h"
#include "cli/stderr_lines.h"
#include "core/os_error_text.h"
#include "core/regular_file.h"
#include "core/utf8_path.h"
#include "station/log_csv.h"

namespace tessaline::cli {
namespace {

int RunLogCsv(const std::filesystem::path& path) {
  const std::string file = Utf8Of(path);  // as the messages name it
  // Only a regular file is read, as a HEX file is: a FIFO would wait for a writer forever.
  const ReadOpenResult opened = OpenRegularFileForReading(path);
  switch (opened.fault) {
    case ReadOpenFault::None:
      break;
    case ReadOpenFault::IsFolder:
      PrintError(file +
                 " is a folder, not a unit log: give the log's file (the station's --log "
                 "FILE, by default units.jsonl in the user's data folder)");
      return kExitIo;
    case ReadOpenFault::NotRegularFile:
      PrintError(file +
                 " is not a regular file (a pipe, a device or a socket) and is not read: give "
                 "the unit log's file");
      return kExitIo;
    case ReadOpenFault::CannotOpen:
      PrintError("cannot read " + file + ": " + OsErrorText(OsError::Errno(opened.osError)));
      return kExitIo;
  }
  FileReadBuffer buffer(opened.file.get());
  std::istream log(&buffer);
  const station::CsvExport exported = station::LogToCsv(log, std::cout);
  if (buffer.error() != 0) {
    PrintError("reading " + file + " failed: " + OsErrorText(OsError::Errno(buffer.error())));
    return kExitIo;
  }
  for (const std::size_t line : exported.skipped) {
    PrintWarning("line " + std::to_string(line) + " of " + file +
                 " is not a unit record (cut off, or damaged): left out");
  }
  if (const std::string failure = TakeStandardOutputFailure(); !failure.empty()) {
    PrintError("the CSV could not be written to the standard output: " + failure);
    return kExitIo;
  }
  return kExitOk;
}

}  // namespace

void RegisterLogCsv(CLI::App& app, Context& context) {
  auto file = std::make_shared<std::filesystem::path>();
  auto* verb = app.add_subcommand(
      "log-csv", "Print the station's unit log (FILE.jsonl) as CSV for spreadsheets");
  AddPathOption(*verb, "FILE", *file, "The unit log, as the station writes it")->required();
  verb->callback([&context, file] { context.exitCode = RunLogCsv(*file); });
}

}  // namespace tessaline::cli
