#include "shell/window_options.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <sstream>

#include "core/path_option.h"

namespace tessaline::shell {

namespace {

// Usage first, then what the program does: help2man and the no-display tests read it so.
class UsageFirst : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* /*app*/) const override { return {}; }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    return CLI::Formatter::make_usage(app, name) + CLI::Formatter::make_description(app);
  }
};

// Where the defaults come from differs by platform; the help names them.
#ifdef _WIN32
constexpr const char* kLanguageDefault = "the user's Windows display language when not given";
constexpr const char* kLogDefault = "%LOCALAPPDATA%\\tessaline\\units.jsonl when not given";
#else
constexpr const char* kLanguageDefault =
    "without it, LANGUAGE, LC_ALL, LC_MESSAGES and LANG decide, and the window speaks Chinese "
    "unless they ask for English";
constexpr const char* kLogDefault = "~/.local/share/tessaline/units.jsonl when not given";
#endif

}  // namespace

std::variant<WindowOptions, CommandLineAnswer> ParseWindowOptions(
    const std::vector<std::string>& arguments, const presenter::EnvironmentLookup& environment) {
  WindowOptions options;
  CLI::App app{"Download Intel HEX firmware images into a USB offline programmer.", "tessaline"};
  app.formatter(std::make_shared<UsageFirst>());
  app.set_version_flag("--version", std::string("tessaline ") + TESSALINE_VERSION);
  app.add_flag("--simulate", options.simulate,
               "Use a simulated programmer, plugged in shortly after start, instead of a real one "
               "(also TESSALINE_SIMULATE=1). Ctrl+Shift+U unplugs and replugs it.");
  std::string language;
  app.add_option(
         "--lang", language,
         std::string("The window's language: zh (Chinese) or en (English); ") + kLanguageDefault)
      ->type_name("zh|en")
      ->check(CLI::IsMember({"zh", "en"}).description(""));
  app.add_flag("--station", options.station,
               "Open the production station's window: every programmer plugged in is loaded at "
               "once with the locked image, with a record of every unit in the log. With "
               "--simulate, simulated programmers arrive over time.");
  AddPathOption(app, "--log", options.log,
                std::string("The station's unit log (JSON Lines); ") + kLogDefault)
      ->type_name("FILE");
  app.add_flag("--no-sound", options.noSound,
               "No warning sound when a unit fails at the station (its window's check box turns "
               "it on and off too).");
  CLI::Option* job =
      AddPathOption(app, "--job", options.job,
                    "Take the image and the chip from this approved job (tessaline-cli job "
                    "create); the file and the model cannot be changed in the window. A job that "
                    "is damaged or changed is refused: nothing is downloaded, and the program ends "
                    "with exit code 3.")
          ->type_name("JOB.tjob");
  AddPathOption(app, "--trust", options.trust,
                "Take the job only if one of the public keys in this file (PEM, one or more keys) "
                "signed it: a job unsigned, signed by another key or whose signature fails is "
                "refused as a changed one. With --station, for this run instead of the trust file "
                "the station's window keeps.")
      ->type_name("KEYS.pem")
      ->needs(job);
  app.add_option("--records", options.records,
                 "The station's plant records: every unit's record also goes to the table "
                 "tessaline_units of this ODBC connection string or data source (instead of the "
                 "one the station's window keeps).")
      ->type_name("CONN");
  app.add_option("--product", options.product,
                 "The product whose released job the station loads from the plant records "
                 "(instead of the one the station's window keeps).")
      ->type_name("NAME");

  std::vector<std::string> rest(arguments.rbegin(), arguments.rend());
  if (!rest.empty()) rest.pop_back();  // the program's name
  try {
    app.parse(rest);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    const int code = app.exit(e, out, err);
    if (code == 0) return CommandLineAnswer{0, out.str()};
    // A usage error ends with exit code 2 on every platform.
    return CommandLineAnswer{2, "tessaline: " + err.str()};
  }
  if (!language.empty()) options.language = presenter::ParseLanguage(language);
  const char* simulate = environment("TESSALINE_SIMULATE");
  if (simulate != nullptr && std::strcmp(simulate, "1") == 0) options.simulate = true;
  return options;
}

}  // namespace tessaline::shell
