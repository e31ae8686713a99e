#include "app/qt/loader_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/qt/operator_prompts.h"
#include "app/qt/session_end_signals.h"
#include "app/qt/template_view.h"
#include "app/qt/window_application.h"
#include "app/qt/window_translations.h"
#include "presenter/language.h"
#include "presenter/station_template.h"
#include "presenter/window_template.h"
#include "shell/loader_app.h"
#include "shell/window_options.h"

namespace tessaline::app {

namespace {

using shell::LoaderApp;

const char* Environment(const char* name) { return std::getenv(name); }

// A window of the presenter's template, and the end of the session (SIGTERM, SIGHUP) taken as
// its close.
class QtWindow final : public shell::ShellWindow {
 public:
  QtWindow(presenter::Language language, const presenter::DialogTemplate& dialog)
      : window_(language, prompts_, dialog), sessionEnd_(window_) {}

  presenter::View& view() override { return window_; }
  int Run() override { return window_.exec(); }
  void RunAfter(std::chrono::milliseconds delay, std::function<void()> call) override {
    QTimer::singleShot(delay, &window_, std::move(call));
  }
  void AddCtrlShiftKey(char key, std::function<void()> call) override {
    auto* shortcut = new QShortcut(
        QKeySequence(QStringLiteral("Ctrl+Shift+") + QChar::fromLatin1(key)), &window_);
    QObject::connect(shortcut, &QShortcut::activated, &window_, std::move(call));
  }
  std::string Placement() const override {
    const QByteArray bytes = window_.saveGeometry();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  void RestorePlacement(const std::string& placement) override {
    window_.restoreGeometry(QByteArray(placement.data(), static_cast<qsizetype>(placement.size())));
  }

 private:
  QtOperatorPrompts prompts_;
  TemplateView window_;
  const SessionEndSignals sessionEnd_;
};

class QtToolkit final : public shell::WindowToolkit {
 public:
  presenter::Language UserLanguage() override { return presenter::LanguageFromEnvironment(); }
  void UseLanguage(presenter::Language language) override {
    translations_ = std::make_unique<WindowTranslations>(language);
  }
  std::unique_ptr<shell::ShellWindow> MakeWindow(shell::WindowKind kind,
                                                 presenter::Language language) override {
    return std::make_unique<QtWindow>(language, kind == shell::WindowKind::Station
                                                    ? presenter::StationWindowTemplate()
                                                    : presenter::MainWindowTemplate());
  }

 private:
  std::unique_ptr<WindowTranslations> translations_;
};

// In QSettings under the application's name, as the window has always kept them.
class QtSettings final : public shell::KeptSettings {
 public:
  shell::StationSettings ReadStation() override {
    shell::StationSettings kept;
    kept.sound = settings_.value(QStringLiteral("station/sound"), true).toBool();
    kept.records = settings_.value(QStringLiteral("station/records")).toString().toStdString();
    kept.product = settings_.value(QStringLiteral("station/product")).toString().toStdString();
    kept.pin = settings_.value(QStringLiteral("station/pin")).toString().toStdString();
    kept.trust = settings_.value(QStringLiteral("station/trust")).toString().toStdString();
    const QByteArray geometry = settings_.value(QStringLiteral("station/geometry")).toByteArray();
    kept.placement.assign(geometry.constData(), static_cast<std::size_t>(geometry.size()));
    return kept;
  }
  void KeepPlacement(const std::string& placement) override {
    settings_.setValue(QStringLiteral("station/geometry"),
                       QByteArray(placement.data(), static_cast<qsizetype>(placement.size())));
  }
  void KeepSound(bool sound) override {
    settings_.setValue(QStringLiteral("station/sound"), sound);
  }
  void KeepRecords(const std::string& records) override {
    settings_.setValue(QStringLiteral("station/records"), QString::fromStdString(records));
  }
  void KeepProduct(const std::string& product) override {
    settings_.setValue(QStringLiteral("station/product"), QString::fromStdString(product));
  }
  void KeepPin(const std::string& pin) override {
    // Only ever the salted hash; no PIN: no value at all.
    if (pin.empty()) {
      settings_.remove(QStringLiteral("station/pin"));
    } else {
      settings_.setValue(QStringLiteral("station/pin"), QString::fromStdString(pin));
    }
  }
  void KeepTrust(const std::string& trust) override {
    settings_.setValue(QStringLiteral("station/trust"), QString::fromStdString(trust));
  }

 private:
  QSettings settings_{QString::fromLatin1(LoaderApp::kName), QString::fromLatin1(LoaderApp::kName)};
};

int Answer(const shell::CommandLineAnswer& answer) {
  std::fputs(answer.text.c_str(), answer.exitCode == 0 ? stdout : stderr);
  return answer.exitCode;
}

}  // namespace

int RunWindowProgram(int argc, char** argv) {
  // Help and the version need no display: answered before the window's application exists. A
  // usage error waits for it, since an option the shell does not know may be one of Qt's own
  // (-platform, -display), which the application takes out of the command line.
  const auto early =
      shell::ParseWindowOptions(std::vector<std::string>(argv, argv + argc), Environment);
  if (const auto* answer = std::get_if<shell::CommandLineAnswer>(&early);
      answer && answer->exitCode == 0) {
    return Answer(*answer);
  }
  const auto application = MakeWindowApplication(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("tessaline"));
  std::vector<std::string> arguments;
  for (const QString& argument : QCoreApplication::arguments()) {
    arguments.push_back(argument.toStdString());
  }
  const auto parsed = shell::ParseWindowOptions(arguments, Environment);
  if (const auto* answer = std::get_if<shell::CommandLineAnswer>(&parsed)) return Answer(*answer);
  QtToolkit toolkit;
  QtSettings settings;
  return LoaderApp(std::get<shell::WindowOptions>(parsed), toolkit, settings).InitInstance();
}

}  // namespace tessaline::app
