// tessaline-cli: the command-line front end.

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"Tessaline: download firmware images into a USB offline programmer", "tessaline-cli"};
  app.set_version_flag("--version", std::string("tessaline-cli ") + TESSALINE_VERSION);
  app.require_subcommand(1);

  tessaline::cli::Context context;
  // Verbs register here.
  tessaline::cli::RegisterList(app, context);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return context.exitCode;
}
