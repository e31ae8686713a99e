#include "shell/loader_app.h"

#include <filesystem>
#include <utility>

#include "core/utf8_path.h"
#include "presenter/demo_programmers.h"
#include "presenter/loader_presenter.h"
#include "presenter/station_presenter.h"
#include "presenter/window_template.h"
#include "sim/sim_arrivals.h"

namespace tessaline::shell {

namespace {

// The window could not be made (the view has said why).
constexpr int kNoWindow = 1;

}  // namespace

LoaderApp::LoaderApp(WindowOptions options, WindowToolkit& toolkit, KeptSettings& settings,
                     BackendChooser chooseBackend)
    : options_(std::move(options)),
      toolkit_(toolkit),
      settings_(settings),
      chooseBackend_(std::move(chooseBackend)) {}

int LoaderApp::InitInstance() {
  const presenter::Language language = options_.language.value_or(toolkit_.UserLanguage());
  toolkit_.UseLanguage(language);

  const backend::BackendChoice chosen = chooseBackend_(options_.simulate);
  if (!options_.station &&
      RunMainWindow(language, *chosen.backend, chosen.simulated) != presenter::kEndForStation) {
    return exitCode_;
  }
  RunStationWindow(language, *chosen.backend, chosen.simulated);
  return exitCode_;
}

int LoaderApp::RunMainWindow(presenter::Language language, link::HidBackend& backend,
                             link::sim::SimBackend* simulated) {
  const std::unique_ptr<ShellWindow> window = toolkit_.MakeWindow(WindowKind::Main, language);
  if (!window) {
    exitCode_ = kNoWindow;
    return kNoWindow;
  }
  presenter::PresenterOptions presenterOptions;
  presenterOptions.language = language;
  presenterOptions.job = options_.job;
  presenterOptions.trust = options_.trust.value_or(std::filesystem::path());
  presenter::LoaderPresenter presenter(window->view(), backend, presenterOptions);

  if (simulated) {
    // One programmer plugged in shortly after the window opens; Ctrl+Shift+U pulls it out and
    // plugs it in again.
    auto path = std::make_shared<std::string>();
    window->RunAfter(presenter::kDemoPlugDelay,
                     [simulated, path] { *path = simulated->Plug(presenter::DemoProgrammer()); });
    window->AddCtrlShiftKey('U', [simulated, path] {
      if (path->empty()) {
        *path = simulated->Plug(presenter::DemoProgrammer());
      } else {
        simulated->Unplug(*path);
        path->clear();
      }
    });
  }
  const int end = window->Run();
  exitCode_ = presenter.exitCode();
  return end;
}

void LoaderApp::RunStationWindow(presenter::Language language, link::HidBackend& backend,
                                 link::sim::SimBackend* simulated) {
  const std::unique_ptr<ShellWindow> window = toolkit_.MakeWindow(WindowKind::Station, language);
  if (!window) {
    exitCode_ = kNoWindow;
    return;
  }
  // The window's size and place, the sound's check box, the plant records' connection, the
  // product, the trust file and the supervisor's PIN, as they were left; --no-sound, --records,
  // --product and --trust decide for this run only.
  const StationSettings kept = settings_.ReadStation();
  presenter::StationPresenterOptions presenterOptions;
  presenterOptions.language = language;
  presenterOptions.log = options_.log;
  presenterOptions.soundOnFailure = !options_.noSound && kept.sound;
  presenterOptions.job = options_.job;
  presenterOptions.records = options_.records.value_or(kept.records);
  presenterOptions.product = options_.product.value_or(kept.product);
  presenterOptions.pin = kept.pin;
  presenterOptions.trust = options_.trust.value_or(PathFromUtf8(kept.trust));
  presenter::StationPresenter presenter(window->view(), backend, presenterOptions);
  if (!kept.placement.empty()) window->RestorePlacement(kept.placement);
  if (simulated) link::sim::StartArrivals(*simulated, presenter::DemoArrivals());
  window->Run();
  settings_.KeepPlacement(window->Placement());
  if (!options_.noSound) settings_.KeepSound(presenter.soundOnFailure());
  if (!options_.records) settings_.KeepRecords(presenter.recordsSetting());
  if (!options_.product) settings_.KeepProduct(presenter.productSetting());
  settings_.KeepPin(presenter.pinSetting());
  if (!options_.trust) settings_.KeepTrust(Utf8Of(presenter.trustSetting()));
  exitCode_ = presenter.exitCode();
}

}  // namespace tessaline::shell
