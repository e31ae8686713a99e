#pragma once
// The station window's presenter over a fake view and simulated programmers, its unit log in a
// temporary folder.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "image/chip_model_table.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "sim/sim_backend.h"
#include "tests/hex_fixture.h"
#include "tests/presenter/fake_view.h"

namespace tessaline::testing {

inline int Row(std::size_t slot, presenter::SlotPart part) {
  return presenter::SlotControlId(slot, part);
}

inline std::vector<nlohmann::json> Records(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

struct StationRig {
  explicit StationRig(presenter::Language language = presenter::Language::Chinese,
                      std::chrono::milliseconds ackLimit = std::chrono::seconds(3),
                      bool sound = true) {
    presenter::StationPresenterOptions options{language, ackLimit, dir.path() / "units.jsonl",
                                               sound};
    presenter = std::make_unique<presenter::StationPresenter>(view, sim, options);
  }
  // With these options; the log in the rig's folder unless they name one.
  explicit StationRig(presenter::StationPresenterOptions options) {
    if (options.log.empty()) options.log = dir.path() / "units.jsonl";
    presenter = std::make_unique<presenter::StationPresenter>(view, sim, options);
  }
  ~StationRig() { presenter.reset(); }

  presenter::StationPresenter& p() { return *presenter; }
  const std::filesystem::path& log() const { return presenter->logPath(); }
  void Browse(const std::filesystem::path& file) {
    view.files.push_back(file);
    view.Click(presenter::kIdStationBrowse);
  }
  void ChooseChip(std::string_view model) {
    view.ChooseItem(presenter::kIdStationChip, *image::ChipModelTable::IndexOf(model));
  }
  // A good image of 2000 bytes (4 blocks) for a C8051F320, locked.
  void LockGoodImage() {
    Browse(WriteBankSet(dir, "fw", 2000));
    ChooseChip("C8051F320");
    ASSERT_TRUE(view.Click(presenter::kIdStationLock));
    ASSERT_TRUE(p().locked());
  }
  std::u16string State(std::size_t slot) {
    return view.GetText(Row(slot, presenter::SlotPart::State));
  }
  std::optional<presenter::Shade> ShadeOf(std::size_t slot) {
    using presenter::SlotPart;
    const auto it = view.shades.find(Row(slot, SlotPart::Tile));
    if (it == view.shades.end()) return std::nullopt;
    // The texts on the tile take the same shade.
    for (SlotPart part :
         {SlotPart::Number, SlotPart::Programmer, SlotPart::Path, SlotPart::State}) {
      if (view.shades[Row(slot, part)] != it->second) return std::nullopt;
    }
    return it->second;
  }

  link::sim::SimBackend sim;
  FakeView view;
  TempDir dir;
  std::unique_ptr<presenter::StationPresenter> presenter;
};

}  // namespace tessaline::testing
