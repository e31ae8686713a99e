// The window shell over the headless view: the command line the windows share, the main window
// then the station's, the simulated programmer, the exit code, and what the station's window
// keeps between runs.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/utf8_path.h"
#include "presenter/station_template.h"
#include "presenter/text.h"
#include "presenter/window_template.h"
#include "shell/loader_app.h"
#include "shell/window_options.h"
#include "tests/hex_fixture.h"
#include "tests/shell/headless_view.h"

namespace tessaline::shell {
namespace {

using presenter::Language;
using testing::HeadlessToolkit;
using testing::HeadlessWindow;
using testing::MemorySettings;

std::variant<WindowOptions, CommandLineAnswer> Parse(
    std::vector<std::string> arguments,
    const std::map<std::string, std::string>& environment = {}) {
  arguments.insert(arguments.begin(), "tessaline");
  return ParseWindowOptions(arguments, [&environment](const char* name) -> const char* {
    const auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
  });
}

TEST(WindowOptions, EveryOptionIsReadFromUtf8Arguments) {
  const auto parsed = Parse({"--simulate", "--lang", "en", "--station", "--log", "日志/units.jsonl",
                             "--no-sound", "--job", "C:\\jobs\\线体.tjob", "--records",
                             "DSN=plant;PWD=ä", "--trust", "信任/keys.pem"});
  ASSERT_TRUE(std::holds_alternative<WindowOptions>(parsed));
  const WindowOptions& o = std::get<WindowOptions>(parsed);
  EXPECT_TRUE(o.simulate);
  EXPECT_EQ(o.language, Language::English);
  EXPECT_TRUE(o.station);
  EXPECT_EQ(o.log, PathFromUtf8("日志/units.jsonl"));
  EXPECT_TRUE(o.noSound);
  EXPECT_EQ(o.job, PathFromUtf8("C:\\jobs\\线体.tjob"));
  EXPECT_EQ(o.records, "DSN=plant;PWD=ä");
  EXPECT_EQ(o.trust, PathFromUtf8("信任/keys.pem"));

  const WindowOptions none = std::get<WindowOptions>(Parse({}));
  EXPECT_FALSE(none.simulate || none.station || none.noSound);
  EXPECT_FALSE(none.language || none.records || none.trust);
  EXPECT_TRUE(none.log.empty() && none.job.empty());
  EXPECT_EQ(std::get<WindowOptions>(Parse({"--lang", "zh"})).language, Language::Chinese);

  // TESSALINE_SIMULATE=1, and nothing else, asks for the simulated programmer too.
  EXPECT_TRUE(std::get<WindowOptions>(Parse({}, {{"TESSALINE_SIMULATE", "1"}})).simulate);
  for (const char* other : {"0", "", "yes", "11"}) {
    EXPECT_FALSE(std::get<WindowOptions>(Parse({}, {{"TESSALINE_SIMULATE", other}})).simulate)
        << other;
  }
}

TEST(WindowOptions, HelpAndTheVersionEndWithZeroAUsageErrorWithTwo) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* starts;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: tessaline"},
      {{"-h"}, 0, "Usage: tessaline"},
      {{"--version"}, 0, "tessaline "},
      {{"--lang", "de"}, 2, "tessaline: --lang"},
      {{"--lang"}, 2, "tessaline: "},
      {{"--bogus"}, 2, "tessaline: "},
      {{"stray.hex"}, 2, "tessaline: "},
      {{"--log"}, 2, "tessaline: "},
      // A trust file checks a job's signature: without a job there is nothing to check.
      {{"--station", "--trust", "keys.pem"}, 2, "tessaline: --trust requires --job"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const auto parsed = Parse(c.arguments);
    ASSERT_TRUE(std::holds_alternative<CommandLineAnswer>(parsed));
    const CommandLineAnswer& answer = std::get<CommandLineAnswer>(parsed);
    EXPECT_EQ(answer.exitCode, c.exitCode);
    EXPECT_EQ(answer.text.rfind(c.starts, 0), 0u) << answer.text;
  }
  const std::string help = std::get<CommandLineAnswer>(Parse({"--help"})).text;
  for (const char* option : {"--simulate", "--lang", "--station", "--log", "--no-sound", "--job",
                             "--records", "--product", "--trust"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

// The shell over the headless view, with a unit log of its own.
struct ShellRig {
  WindowOptions options;
  HeadlessToolkit toolkit;
  MemorySettings settings;
  testing::TempDir dir;

  ShellRig() { options.log = dir.path() / "units.jsonl"; }
  int Run() { return LoaderApp(options, toolkit, settings).InitInstance(); }
};

TEST(WindowShell, TheMainWindowLeadsToTheStationAndTheLastWindowGivesTheExitCode) {
  {
    // The main window alone; the simulated programmer is plugged in and Ctrl+Shift+U pulls it
    // out and plugs it in again.
    ShellRig rig;
    rig.options.simulate = true;
    bool opened = false;
    rig.toolkit.operate = [&](WindowKind, HeadlessWindow& w) {
      opened = w.fake.WaitFor([&] { return w.fake.GetText(presenter::kIdDeviceName) != u""; });
      ASSERT_EQ(w.keys.count('U'), 1u);
      w.keys['U']();
      w.keys['U']();
    };
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_TRUE(opened) << "the simulated programmer was plugged in";
    EXPECT_EQ(rig.toolkit.made, std::vector<WindowKind>{WindowKind::Main});
    EXPECT_EQ(rig.toolkit.usedLanguage, Language::English) << "the user's language";
  }
  {
    // Its menu leads to the station's window, in the language of --lang.
    ShellRig rig;
    rig.options.simulate = true;
    rig.options.language = Language::Chinese;
    rig.toolkit.operate = [](WindowKind kind, HeadlessWindow& w) {
      if (kind == WindowKind::Main) w.fake.events().OnSysCommand(presenter::kIdmStationWindow);
    };
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.toolkit.made, (std::vector<WindowKind>{WindowKind::Main, WindowKind::Station}));
    EXPECT_EQ(rig.toolkit.languages, (std::vector<Language>{Language::Chinese, Language::Chinese}));
    EXPECT_EQ(rig.toolkit.usedLanguage, Language::Chinese);
  }
  {
    // --station opens the station's window at once.
    ShellRig rig;
    rig.options.station = true;
    rig.options.simulate = true;
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.toolkit.made, std::vector<WindowKind>{WindowKind::Station});
  }
  // A job that cannot be read: exit code 3, from whichever window read it.
  for (const bool station : {false, true}) {
    ShellRig rig;
    rig.options.station = station;
    rig.options.simulate = true;
    rig.options.job = rig.dir.path() / "missing.tjob";
    EXPECT_EQ(rig.Run(), 3) << station;
  }
  // A window the view cannot make: exit code 1, and nothing after it.
  for (const WindowKind kind : {WindowKind::Main, WindowKind::Station}) {
    ShellRig rig;
    rig.options.simulate = true;
    rig.toolkit.cannotMake = kind;
    rig.toolkit.operate = [](WindowKind k, HeadlessWindow& w) {
      if (k == WindowKind::Main) w.fake.events().OnSysCommand(presenter::kIdmStationWindow);
    };
    EXPECT_EQ(rig.Run(), 1);
    EXPECT_EQ(rig.toolkit.made.back(), kind);
  }
}

TEST(WindowShell, TheStationKeepsWhatTheOperatorLeftButNotWhatTheCommandLineSaid) {
  struct Case {
    const char* name;
    bool noSound;
    std::optional<std::string> records;
    bool keptSound;           // after the run
    std::string keptRecords;  // after the run
    bool presenterSound;      // what the window started with
  };
  // The operator turns the sound over once; kept beforehand: sound on, "DSN=kept".
  const Case cases[] = {
      {"as kept", false, std::nullopt, false, "DSN=kept", true},
      {"--no-sound", true, std::nullopt, true, "DSN=kept", false},
      {"--records", false, "DSN=given", false, "DSN=kept", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellRig rig;
    rig.options.station = true;
    rig.options.noSound = c.noSound;
    rig.options.records = c.records;
    rig.settings.kept = {true, "DSN=kept", "left maximized", {}, {}, {}};
    bool started = true;
    std::u16string records;
    std::string placement;
    rig.toolkit.operate = [&](WindowKind, HeadlessWindow& w) {
      started = w.fake.GetCheck(presenter::kIdStationSound);
      records = w.fake.GetText(presenter::kIdStationRecords);
      placement = w.placement;
      w.fake.SetCheck(presenter::kIdStationSound, !started);
      w.fake.Click(presenter::kIdStationSound);
      w.placement = "moved";
    };
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(started, c.presenterSound);
    EXPECT_EQ(records, c.records ? u"DSN=given" : u"DSN=kept");
    EXPECT_EQ(placement, "restored left maximized");
    EXPECT_EQ(rig.settings.kept.placement, "moved");
    EXPECT_EQ(rig.settings.kept.sound, c.keptSound);
    EXPECT_EQ(rig.settings.soundWrites, c.noSound ? 0 : 1);
    EXPECT_EQ(rig.settings.kept.records, c.keptRecords);
    EXPECT_EQ(rig.settings.recordsWrites, c.records ? 0 : 1);
  }
}

// The product is kept as the records are (not under --product); the supervisor's PIN goes to
// the window as kept and comes back as it left it.
TEST(WindowShell, TheStationKeepsItsProductAndItsPin) {
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "--product" : "as kept");
    ShellRig rig;
    rig.options.station = true;
    if (given) rig.options.product = "given";
    rig.settings.kept.product = "kept";
    rig.settings.kept.pin = "pbkdf2-sha256$kept";
    std::u16string product;
    bool settingsOpen = true;
    rig.toolkit.operate = [&](WindowKind, HeadlessWindow& w) {
      product = w.fake.GetText(presenter::kIdStationProduct);
      // A PIN guards the settings.
      settingsOpen = w.fake.IsEnabled(presenter::kIdStationProduct);
    };
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(product, given ? u"given" : u"kept");
    EXPECT_FALSE(settingsOpen);
    EXPECT_EQ(rig.settings.kept.product, "kept");
    EXPECT_EQ(rig.settings.productWrites, given ? 0 : 1);
    EXPECT_EQ(rig.settings.kept.pin, "pbkdf2-sha256$kept");
  }
}

// The station's window takes the trust file it keeps unless --trust gives one for the run, and
// keeps it again as it was; the main window has --trust alone. A trust file that cannot be used
// refuses the job, in the window's words and with exit code 2.
TEST(WindowShell, TheTrustFileKeptOrGiven) {
  struct Case {
    const char* name;
    bool station;
    std::optional<std::string> given;
    std::u16string named;  // the trust file the refusal names
  };
  const Case cases[] = {
      {"the station as kept", true, std::nullopt, u"kept.pem"},
      {"the station given --trust", true, "given.pem", u"given.pem"},
      {"the main window given --trust", false, "given.pem", u"given.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellRig rig;
    rig.options.station = c.station;
    rig.options.language = Language::English;
    rig.options.job = testing::WriteBankSet(rig.dir, "fw", 0x100);  // never read
    if (c.given) rig.options.trust = rig.dir.path() / *c.given;
    rig.settings.kept.trust = Utf8Of(rig.dir.path() / "kept.pem");
    std::u16string said;
    rig.toolkit.operate = [&](WindowKind, HeadlessWindow& w) {
      w.fake.Pump();
      if (!w.fake.messages.empty()) said = w.fake.messages[0].text;
    };
    EXPECT_EQ(rig.Run(), 2);
    EXPECT_NE(said.find(u"The trust file “" + c.named + u"” cannot be used"), std::u16string::npos)
        << presenter::ToUtf8(said);
    EXPECT_EQ(rig.settings.kept.trust, Utf8Of(rig.dir.path() / "kept.pem"));
  }
}

}  // namespace
}  // namespace tessaline::shell
