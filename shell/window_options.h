#pragma once
// The window program's command line, the same in every view: its options, their help, and the
// answers that end the program before a window opens (--help, --version, a usage error).

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "presenter/catalogue.h"
#include "presenter/language.h"

namespace tessaline::shell {

struct WindowOptions {
  // A simulated programmer instead of the real one, plugged in shortly after start: --simulate,
  // or TESSALINE_SIMULATE=1 in the environment.
  bool simulate = false;
  // --lang zh|en; otherwise the view asks the user's environment (WindowToolkit).
  std::optional<presenter::Language> language;
  // --station: the production station's window instead of the main window (which also leads
  // there through its menus); --log FILE: the station's unit log (empty: its default).
  bool station = false;
  std::filesystem::path log;
  // --no-sound: no warning sound when a station's unit fails (the window's check box otherwise
  // starts as it was left).
  bool noSound = false;
  // --job JOB.tjob: image and chip from the job, their choice locked, in either window.
  std::filesystem::path job;
  // --trust KEYS.pem: only a job one of these public keys signed; in the station's window for
  // this run instead of the trust file its window keeps. Needs --job in the main window.
  std::optional<std::filesystem::path> trust;
  // --records CONN: the station's plant records, instead of the connection its window keeps.
  std::optional<std::string> records;
  // --product NAME: the station loads the product's released job, instead of the product its
  // window keeps.
  std::optional<std::string> product;
};

// The program ends here: `text` goes to the standard output (exit code 0: help, the version) or
// to the standard error (exit code 2: a usage error).
struct CommandLineAnswer {
  int exitCode = 0;
  std::string text;
};

// Parses `arguments`, the program's name first, all of them UTF-8 (the caller converts them
// from the platform's form). `environment` is asked for TESSALINE_SIMULATE.
std::variant<WindowOptions, CommandLineAnswer> ParseWindowOptions(
    const std::vector<std::string>& arguments, const presenter::EnvironmentLookup& environment);

}  // namespace tessaline::shell
