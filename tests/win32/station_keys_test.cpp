// The station window's keys and its unlock question, as an operator meets them: the question
// opens centred on the window and Escape there keeps the station locked; once unlocked, Escape
// ends the window as it does on Linux.

#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/win32/win32_view.h"
#include "image/chip_model_table.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "sim/sim_backend.h"
#include "tests/hex_fixture.h"
#include "tests/win32/window_harness.h"

namespace tessaline::win32 {
namespace {

using namespace std::chrono_literals;
using namespace presenter;
using testing::BoxAnswerer;
using testing::Click;

POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST(StationWindowKeys, TheUnlockQuestionAndEscape) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  const std::filesystem::path file = tessaline::testing::WriteBankSet(dir, "fw", 2000);
  Win32View::Options options;
  options.chooseFile = [&](HWND) -> std::optional<std::filesystem::path> { return file; };
  Win32View view(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  ASSERT_NE(view.window(), nullptr);
  BoxAnswerer boxes(view.window());
  StationPresenter station(view, sim,
                           StationPresenterOptions{Language::Chinese, 3s, dir.path() / "u.jsonl"});
  view.RunUntil([] { return false; }, 50ms);  // shown
  Click(view.control(kIdStationBrowse));
  SendMessageW(view.control(kIdStationChip), CB_SETCURSEL,
               *image::ChipModelTable::IndexOf("C8051F320"), 0);
  Click(view.control(kIdStationLock));
  ASSERT_TRUE(station.locked());
  sim.Plug();
  ASSERT_TRUE(view.RunUntil([&] { return station.counters().loaded == 1; }, 20s));

  // Escape in the question keeps the station locked; the question opened centred on the window.
  boxes.answers = {BoxAnswerer::kEscape};
  Click(view.control(kIdStationLock));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_TRUE(boxes.boxes[0].question);
  EXPECT_TRUE(station.locked());
  RECT window{};
  GetWindowRect(view.window(), &window);
  const POINT box = Centre(boxes.boxes[0].rect);
  const POINT owner = Centre(window);
  EXPECT_LE(std::abs(box.x - owner.x), 2) << box.x << " against " << owner.x;
  EXPECT_LE(std::abs(box.y - owner.y), 2) << box.y << " against " << owner.y;

  // Unlocked, Escape ends the window, wherever the focus was left.
  boxes.answers = {IDYES};
  Click(view.control(kIdStationLock));
  ASSERT_TRUE(view.RunUntil([&] { return !station.locked(); }, 20s));
  view.RunUntil([] { return false; }, 50ms);
  testing::PressKeyWhereFocused(view.window(), VK_ESCAPE);
  ASSERT_TRUE(view.RunUntil([&] { return view.Ended(); }, 5s));
  EXPECT_EQ(view.endCode(), 2);
}

}  // namespace
}  // namespace tessaline::win32
