#include "app/loader_app.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/operator_prompts.h"
#include "app/session_end_signals.h"
#include "app/template_view.h"
#include "core/utf8_path.h"
#include "link/hid_backend.h"
#include "presenter/demo_programmers.h"
#include "presenter/language.h"
#include "presenter/loader_presenter.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "sim/backend_choice.h"
#include "sim/sim_arrivals.h"
#include "sim/sim_backend.h"

namespace tessaline::app {

using presenter::DemoArrivals;
using presenter::DemoProgrammer;

namespace {

struct WindowOptions {
  QCommandLineOption simulate, lang, station, log, noSound, job, records;
};

// The window's options, with --help and --version.
WindowOptions AddOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      QStringLiteral("Download Intel HEX firmware images into a USB offline programmer."));
  parser.addHelpOption();
  parser.addVersionOption();
  WindowOptions o{
      .simulate = QCommandLineOption(
          QStringLiteral("simulate"),
          QStringLiteral(
              "Use a simulated programmer, plugged in shortly after start, instead of a real one "
              "(also TESSALINE_SIMULATE=1). Ctrl+Shift+U unplugs and replugs it.")),
      .lang = QCommandLineOption(
          QStringLiteral("lang"),
          QStringLiteral(
              "The window's language: zh (Chinese) or en (English). Without it, LANGUAGE, "
              "LC_ALL, LC_MESSAGES and LANG decide, and the window speaks Chinese unless they "
              "ask for English."),
          QStringLiteral("zh|en")),
      .station = QCommandLineOption(
          QStringLiteral("station"),
          QStringLiteral(
              "Open the production station's window: every programmer plugged in is loaded at "
              "once with the locked image, with a record of every unit in the log. With "
              "--simulate, simulated programmers arrive over time.")),
      .log = QCommandLineOption(
          QStringLiteral("log"),
          QStringLiteral("The station's unit log (default: ~/.local/share/tessaline/units.jsonl)."),
          QStringLiteral("FILE")),
      .noSound = QCommandLineOption(
          QStringLiteral("no-sound"),
          QStringLiteral("No warning sound when a unit fails at the station (its window's check "
                         "box turns it on and off too).")),
      .job = QCommandLineOption(
          QStringLiteral("job"),
          QStringLiteral("Take the image and the chip from this approved job (tessaline-cli job "
                         "create); the file and the model cannot be changed in the window. A job "
                         "that is damaged or changed is refused: nothing is downloaded, and the "
                         "program ends with exit code 3."),
          QStringLiteral("JOB.tjob")),
      .records = QCommandLineOption(
          QStringLiteral("records"),
          QStringLiteral("The station's plant records: every unit's record also goes to the table "
                         "tessaline_units of this ODBC connection string or data source (instead "
                         "of the one the station's window keeps)."),
          QStringLiteral("CONN")),
  };
  parser.addOption(o.simulate);
  parser.addOption(o.lang);
  parser.addOption(o.station);
  parser.addOption(o.log);
  parser.addOption(o.noSound);
  parser.addOption(o.job);
  parser.addOption(o.records);
  return o;
}

}  // namespace

void LoaderApp::AnswerWithoutDisplay(int argc, char** argv) {
  // QCoreApplication may take arguments of its own out of argv: it is given a copy.
  int count = argc;
  // The + 1 takes in the null pointer that ends argv. Only the pointers are copied, so the
  // caller's array stays whole whatever Qt removes.
  std::vector<char*> copy(argv, argv + argc + 1);
  const QCoreApplication core(count, copy.data());
  QCommandLineParser parser;
  AddOptions(parser);
  const QStringList arguments = QCoreApplication::arguments();
  // An option it does not know may be one of Qt's window options (-platform, -display): the
  // window's application takes those out first, and the command line is read again then.
  if (!parser.parse(arguments)) return;
  for (const char* asked : {"help", "help-all", "version"}) {
    if (parser.isSet(QString::fromLatin1(asked))) parser.process(arguments);  // prints, exits
  }
}

AppOptions LoaderApp::ParseOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  const auto [simulate, lang, station, log, noSound, job, records] = AddOptions(parser);
  // A usage error ends with exit code 2, as a --lang it does not know does, and as on Windows.
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "tessaline: %s\n", qPrintable(parser.errorText()));
    std::exit(2);
  }
  parser.process(arguments);  // --help and --version: prints and exits

  AppOptions options;
  options.simulate =
      parser.isSet(simulate) || qEnvironmentVariable("TESSALINE_SIMULATE") == QStringLiteral("1");
  options.station = parser.isSet(station);
  options.noSound = parser.isSet(noSound);
  if (parser.isSet(log)) options.log = PathFromUtf8(parser.value(log).toStdString());
  if (parser.isSet(job)) options.job = PathFromUtf8(parser.value(job).toStdString());
  if (parser.isSet(records)) options.records = parser.value(records).toStdString();
  if (parser.isSet(lang)) {
    const QString value = parser.value(lang);
    if (value == QStringLiteral("zh")) {
      options.language = presenter::Language::Chinese;
    } else if (value == QStringLiteral("en")) {
      options.language = presenter::Language::English;
    } else {
      std::fprintf(stderr, "tessaline: --lang takes zh or en, not '%s'\n", qPrintable(value));
      std::exit(2);
    }
  }
  return options;
}

void LoaderApp::InstallTranslation(presenter::Language language) {
  // The window's own words are written in English; Chinese comes from the translation built
  // from app/translations/tessaline_zh_CN.ts.
  if (language != presenter::Language::Chinese) return;
  // installTranslator() does not take ownership; the application object is the parent and deletes
  // the translator in the end. If loading fails, it is deleted at once and the window keeps its
  // English words.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral(":/i18n/tessaline_zh_CN.qm"))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

int LoaderApp::InitInstance() {
  const presenter::Language language =
      options_.language.value_or(presenter::LanguageFromEnvironment());
  InstallTranslation(language);

  const link::sim::BackendChoice chosen = link::sim::ChooseBackend(options_.simulate);
  if (!options_.station &&
      RunMainWindow(language, *chosen.backend, chosen.simulated) != presenter::kEndForStation) {
    return exitCode_;
  }
  RunStationWindow(language, *chosen.backend, chosen.simulated);
  return exitCode_;
}

int LoaderApp::RunMainWindow(presenter::Language language, link::HidBackend& backend,
                             link::sim::SimBackend* simulated) {
  QtOperatorPrompts prompts;
  TemplateView window(language, prompts);
  presenter::PresenterOptions presenterOptions;
  presenterOptions.language = language;
  presenterOptions.job = options_.job.value_or(std::filesystem::path());
  presenter::LoaderPresenter presenter(window, backend, presenterOptions);
  const SessionEndSignals sessionEnd(window);

  if (simulated) {
    auto path = std::make_shared<std::string>();
    QTimer::singleShot(presenter::kDemoPlugDelay, &window,
                       [simulated, path] { *path = simulated->Plug(DemoProgrammer()); });
    auto* unplug = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+U")), &window);
    QObject::connect(unplug, &QShortcut::activated, &window, [simulated, path] {
      if (path->empty()) {
        *path = simulated->Plug(DemoProgrammer());
      } else {
        simulated->Unplug(*path);
        path->clear();
      }
    });
  }

  const int end = window.exec();
  exitCode_ = presenter.exitCode();
  return end;
}

void LoaderApp::RunStationWindow(presenter::Language language, link::HidBackend& backend,
                                 link::sim::SimBackend* simulated) {
  // The window's size (maximized or not), the sound's check box and the plant records'
  // connection (its password masked), as the operator left them.
  QSettings settings(QString::fromLatin1(kName), QString::fromLatin1(kName));
  const QString recordsKey = QStringLiteral("station/records");
  presenter::StationPresenterOptions presenterOptions;
  presenterOptions.language = language;
  presenterOptions.log = options_.log.value_or(std::filesystem::path());
  presenterOptions.soundOnFailure =
      !options_.noSound && settings.value(QStringLiteral("station/sound"), true).toBool();
  presenterOptions.job = options_.job.value_or(std::filesystem::path());
  presenterOptions.records =
      options_.records.value_or(settings.value(recordsKey).toString().toStdString());
  QtOperatorPrompts prompts;
  TemplateView window(language, prompts, presenter::StationWindowTemplate());
  presenter::StationPresenter presenter(window, backend, presenterOptions);
  const SessionEndSignals sessionEnd(window);
  window.restoreGeometry(settings.value(QStringLiteral("station/geometry")).toByteArray());
  if (simulated) link::sim::StartArrivals(*simulated, DemoArrivals());
  window.exec();
  settings.setValue(QStringLiteral("station/geometry"), window.saveGeometry());
  if (!options_.noSound)
    settings.setValue(QStringLiteral("station/sound"), presenter.soundOnFailure());
  if (!options_.records) {
    settings.setValue(recordsKey, QString::fromStdString(presenter.recordsSetting()));
  }
  exitCode_ = presenter.exitCode();
}

}  // namespace tessaline::app
