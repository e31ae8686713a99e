#pragma once
// A presenter over a fake view and the simulated programmer backend: the window's logic with no
// window and no hardware.

#include <memory>
#include <string>

#include "presenter/loader_presenter.h"
#include "presenter/window_template.h"
#include "sim/sim_backend.h"
#include "tests/hex_fixture.h"
#include "tests/presenter/fake_view.h"

namespace tessaline::testing {

class PresenterRig {
 public:
  explicit PresenterRig(presenter::PresenterOptions options = {}) {
    // Short enough for tests that wait on a silent programmer, long enough for a loaded machine.
    if (options.ackLimit == link::kDefaultAckTimeout) options.ackLimit = std::chrono::seconds(3);
    presenter = std::make_unique<presenter::LoaderPresenter>(view, sim, options);
    view.Pump();
  }
  ~PresenterRig() { presenter.reset(); }

  presenter::LoaderPresenter& p() { return *presenter; }

  // Plugs a programmer in and waits until the window has opened it.
  std::string PlugIn(link::sim::Options options = {}) {
    const std::string plugged = sim.Plug(std::move(options));
    view.WaitFor([&] { return p().linkState() != presenter::LinkState::Closed; });
    return plugged;
  }
  // Chooses the file in the file dialog of a Browse.
  void Browse(const std::filesystem::path& file) {
    view.files.push_back(file);
    view.Click(presenter::kIdBrowse);
  }
  // Loads an image of `length` pattern bytes.
  void BrowseImage(std::uint32_t length, const std::string& base = "img") {
    Browse(WriteBankSet(dir, base, length));
  }
  // Presses a button that starts a command and waits until it has ended.
  bool Run(int id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!view.Click(id)) return false;
    return view.WaitFor([&] { return !p().CommandRunning(); }, limit);
  }
  bool ConnectLink() {
    return Run(presenter::kIdConnect) && p().linkState() == presenter::LinkState::Connected;
  }

  link::sim::SimBackend sim;
  FakeView view;
  TempDir dir;
  std::unique_ptr<presenter::LoaderPresenter> presenter;
};

}  // namespace tessaline::testing
