// tessaline-cli: the command-line front end.

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "cli/stderr_lines.h"

namespace {

std::string ExitCodeFooter() {
  std::string text = "Exit codes:\n";
  for (const auto& [code, meaning] : tessaline::cli::kExitCodeMeanings) {
    text += (code < 10 ? "   " : "  ") + std::to_string(code) + "  " + std::string(meaning);
    if (code == tessaline::kExitPermission) {
      text += " (" + std::string(tessaline::cli::PermissionExitMeaning()) + ")";
    }
    text += '\n';
  }
  return text;
}

// Says why the output did not arrive, unless the verb said so already; false when it did not
// arrive.
bool ReportOutputFailure() {
  const std::string failure = tessaline::cli::TakeStandardOutputFailure();
  if (failure.empty()) return !std::cout.bad();
  std::cerr << "tessaline-cli: error: cannot write the output: " << failure << '\n';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaline;
  using namespace tessaline::cli;
  // Before anything is opened: a descriptor the command opens must never take the place of a
  // closed standard stream.
  OpenMissingStandardStreams();
  TakeClosedPipesAsErrors();
  const TerminalSetup terminal;
  const StandardOutput output;
  // UTF-8 from here on, whatever the platform passes.
  std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (std::string& a : arguments) utf8Argv.push_back(a.data());
  argc = static_cast<int>(utf8Argv.size());
  utf8Argv.push_back(nullptr);
  argv = utf8Argv.data();

  CLI::App app{"Tessaline: download firmware images into a USB offline programmer",
               "tessaline-cli"};
  // "/tmp/x.hex" is a file, not an option, on every platform: options start with - or --.
  app.allow_windows_style_options(false);
  const std::string version = std::string("tessaline-cli ") + TESSALINE_VERSION;
  app.set_version_flag("--version", version);
  app.require_subcommand(1);
  app.footer(ExitCodeFooter());

  Context context;
  // Verbs register here.
  RegisterList(app, context);
  RegisterInfo(app, context);
  RegisterChips(app, context);
  RegisterDownload(app, context);
  RegisterStation(app, context);
  RegisterLogCsv(app, context);
  RegisterJob(app, context);
  RegisterRecords(app, context);

  for (CLI::App* verb : app.get_subcommands({})) verb->set_version_flag("--version", version);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 would only say that a subcommand is required.
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands().empty()) {
      std::string verbs;
      for (const CLI::App* verb : app.get_subcommands({})) {
        verbs += (verbs.empty() ? "" : ", ") + verb->get_name();
      }
      PrintNote("tessaline-cli: unknown verb '" + std::string(argv[1]) + "'; the verbs are " +
                verbs + " (tessaline-cli --help)");
      return kExitUsage;
    }
    // --help and --version end here too, with exit code 0 (unless what they print does not
    // arrive); everything else is a usage error. CLI11's messages repeat the arguments: they are
    // printed printable.
    std::ostringstream errors;
    const int code = app.exit(e, std::cout, errors);
    std::istringstream lines(errors.str());
    for (std::string line; std::getline(lines, line);) PrintNote(line);
    if (code == 0 && !ReportOutputFailure()) return kExitIo;
    return code == 0 ? kExitOk : kExitUsage;
  } catch (const std::exception& e) {
    PrintNote("tessaline-cli: internal error: " + std::string(e.what()));
    return kExitInternal;
  }
  // A result that did not arrive is a failure; a command that failed already keeps its own code.
  if (!ReportOutputFailure() && context.exitCode == kExitOk) return kExitIo;
  return context.exitCode;
}
