// The production station's window in the Windows view, with its presenter against simulated
// programmers, driven through window messages: the image and chip locked, rows that turn green
// or red (the colour as the window paints it), the large type, unlocking through the worded
// question; and the main window's menu item that leads there.

#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/win32/win32_view.h"
#include "image/chip_model_table.h"
#include "presenter/loader_presenter.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "sim/sim_backend.h"
#include "tests/hex_fixture.h"
#include "tests/win32/window_harness.h"

namespace tessaline::win32 {
namespace {

using namespace std::chrono_literals;
using namespace presenter;
using testing::Click;
using testing::Narrow;

// The colour the window gives a control's text, asked as the control asks when it paints.
COLORREF TextColour(HWND window, HWND control, UINT message = WM_CTLCOLORSTATIC) {
  const HDC dc = CreateCompatibleDC(nullptr);
  SetTextColor(dc, RGB(1, 2, 3));
  SendMessageW(window, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  const COLORREF colour = GetTextColor(dc);
  DeleteDC(dc);
  return colour;
}

LONG FontWeight(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfWeight;
}

TEST(StationWindow, LocksThenRowsTurnGreenOrRedAndUnlockingAsks) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  std::deque<std::filesystem::path> files{tessaline::testing::WriteBankSet(dir, "fw", 2000)};
  Win32View::Options options;
  options.chooseFile = [&](HWND) -> std::optional<std::filesystem::path> {
    if (files.empty()) return std::nullopt;
    std::filesystem::path file = files.front();
    files.pop_front();
    return file;
  };
  Win32View view(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  ASSERT_NE(view.window(), nullptr);
  testing::BoxAnswerer boxes(view.window());
  StationPresenter station(view, sim,
                           StationPresenterOptions{Language::Chinese, 3s, dir.path() / "u.jsonl"});
  const auto row = [&](std::size_t slot, SlotPart part) {
    return view.control(SlotControlId(slot, part));
  };

  // The image's facts in large type, to be read across the bench.
  EXPECT_GT(FontWeight(view.control(kIdStationLength)), FontWeight(view.control(kIdStationLog)));

  Click(view.control(kIdStationBrowse));
  EXPECT_EQ(testing::TextOf(view.control(kIdStationLength)), u"2000  (0x007D0)");
  SendMessageW(view.control(kIdStationChip), CB_SETCURSEL,
               *image::ChipModelTable::IndexOf("C8051F320"), 0);
  Click(view.control(kIdStationLock));
  ASSERT_TRUE(station.locked());
  EXPECT_FALSE(IsWindowEnabled(view.control(kIdStationBrowse)));

  sim.Plug();
  link::sim::Options unplugged;
  link::sim::Fault unplug;
  unplug.kind = link::sim::Fault::Kind::Unplug;
  unplug.step = 4;  // block 2
  unplugged.faults.push_back(unplug);
  sim.Plug(unplugged);
  ASSERT_TRUE(view.RunUntil(
      [&] { return station.counters().loaded + station.counters().failed == 2; }, 20s));
  view.RunUntil([] { return false; }, 50ms);  // the rows' last posted news
  EXPECT_EQ(testing::TextOf(row(0, SlotPart::State)), u"下载完成");
  EXPECT_EQ(TextColour(view.window(), row(0, SlotPart::State)), RGB(0x1B, 0x7A, 0x2E));
  EXPECT_EQ(Narrow(testing::TextOf(row(1, SlotPart::State))).rfind("失败", 0), 0u);
  EXPECT_EQ(TextColour(view.window(), row(1, SlotPart::State)), RGB(0xC6, 0x28, 0x28));
  // A row that tells nothing special keeps the window's own colour.
  const COLORREF plain = TextColour(view.window(), row(2, SlotPart::State));
  EXPECT_NE(plain, RGB(0x1B, 0x7A, 0x2E));
  EXPECT_NE(plain, RGB(0xC6, 0x28, 0x28));
  EXPECT_TRUE(boxes.boxes.empty()) << "no message box per unit";

  // Unlocking asks in the presenter's words; keeping it locked is what a stray Enter chooses.
  boxes.answers = {IDNO, IDYES};
  Click(view.control(kIdStationLock));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_TRUE(boxes.boxes[0].question);
  EXPECT_NE(boxes.boxes[0].text.find(Text(MsgId::StationUnlockQuestion, Language::Chinese)),
            std::u16string::npos)
      << Narrow(boxes.boxes[0].text);
  EXPECT_TRUE(station.locked());
  Click(view.control(kIdStationLock));
  ASSERT_TRUE(view.RunUntil([&] { return !station.locked(); }, 20s));
  EXPECT_TRUE(IsWindowEnabled(view.control(kIdStationBrowse)));
}

// The main window's menus lead to the station's window: the run ends with the code that says so.
TEST(StationWindow, TheMainWindowsMenuLeadsThere) {
  link::sim::SimBackend sim;
  Win32View view(GetModuleHandleW(nullptr), MainWindowTemplate(), {});
  LoaderPresenter presenter(view, sim);
  wchar_t item[64] = {};
  ASSERT_GT(GetMenuStringW(GetSystemMenu(view.window(), FALSE), kIdmStationWindow, item, 64,
                           MF_BYCOMMAND),
            0);
  EXPECT_EQ(Narrow(std::u16string(item, item + wcslen(item))),
            Narrow(Text(MsgId::StationMenuItem, Language::Chinese)));
  PostMessageW(view.window(), WM_SYSCOMMAND, kIdmStationWindow, 0);
  ASSERT_TRUE(view.RunUntil([&] { return view.Ended(); }, 10s));
  EXPECT_EQ(view.endCode(), kEndForStation);
}

}  // namespace
}  // namespace tessaline::win32
