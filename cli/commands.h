#pragma once
// Each verb of tessaline-cli lives in a file of its own and registers itself on the app here.
// A verb's callback stores its exit code in `exitCode`.

#include <CLI/CLI.hpp>

namespace tessaline::cli {

struct Context {
  int exitCode = 0;
};

void RegisterList(CLI::App& app, Context& context);
void RegisterInfo(CLI::App& app, Context& context);
void RegisterChips(CLI::App& app, Context& context);
void RegisterDownload(CLI::App& app, Context& context);
void RegisterStation(CLI::App& app, Context& context);
void RegisterLogCsv(CLI::App& app, Context& context);
void RegisterJob(CLI::App& app, Context& context);
void RegisterRecords(CLI::App& app, Context& context);
// `records setup`, a verb of `records` (cmd_records_setup.cpp).
void RegisterRecordsSetup(CLI::App& records, Context& context);

}  // namespace tessaline::cli
