// The production station's window in the Windows view, with its presenter against simulated
// programmers, driven through window messages: the image and chip locked, a resize to a maximized
// laptop screen with the type sizes it must reach, tiles painted in the colour of their state
// (read back from the window as drawn), unlocking through the worded question, the mnemonics;
// and the main window's menu item that leads there.

#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <vector>

#include "app/win32/win32_view.h"
#include "image/chip_model_table.h"
#include "presenter/loader_presenter.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "presenter/supervisor_pin.h"
#include "sim/sim_backend.h"
#include "tests/hex_fixture.h"
#include "tests/presenter/job_fixture.h"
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

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}

// The rows of ink `c` draws in a control's font: its anti-aliased bitmap (GetGlyphOutline), the
// rows a quarter covered somewhere.
int InkRows(HWND control, wchar_t c) {
  const HDC dc = GetDC(control);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  GLYPHMETRICS metrics{};
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  int rows = 0;
  const DWORD size = GetGlyphOutlineW(dc, c, GGO_GRAY8_BITMAP, &metrics, 0, nullptr, &identity);
  if (size != GDI_ERROR && size > 0) {
    std::vector<BYTE> bits(size);
    GetGlyphOutlineW(dc, c, GGO_GRAY8_BITMAP, &metrics, size, bits.data(), &identity);
    const UINT pitch = (metrics.gmBlackBoxX + 3) & ~3u;
    for (UINT y = 0; y < metrics.gmBlackBoxY && (y + 1) * pitch <= size; ++y) {
      // Levels run from 0 to 64.
      if (std::any_of(bits.begin() + y * pitch, bits.begin() + y * pitch + metrics.gmBlackBoxX,
                      [](BYTE level) { return level >= 16; })) {
        ++rows;
      }
    }
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return rows;
}

// The height a control's text reads at: the shortest of a capital and a digit and, in Chinese, an
// ideograph.
int ReadingRows(HWND control, Language language) {
  const int latin = std::min(InkRows(control, L'H'), InkRows(control, L'0'));
  return language == Language::Chinese ? std::min(latin, InkRows(control, L'\x56FD')) : latin;
}

RECT ClientRectOf(HWND window, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The colour the window shows just inside a control's top left corner, as drawn.
COLORREF DrawnAt(HWND window, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  const HDC dc = GetDC(window);
  const COLORREF colour = GetPixel(dc, r.left + 2, r.top + 2);
  ReleaseDC(window, dc);
  return colour;
}

COLORREF Background(Shade shade) {
  const Rgb c = ColoursOf(shade).background;
  return RGB(c.r, c.g, c.b);
}

// The window's outer size for a client area of `width` x `height`.
SIZE OuterSize(HWND window, int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  return {r.right - r.left, r.bottom - r.top};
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
  EXPECT_GT(FontOf(view.control(kIdStationLength)).lfWeight,
            FontOf(view.control(kIdStationFileLabel)).lfWeight);
  // It opens within the screen's work area.
  {
    RECT frame{}, work{};
    GetWindowRect(view.window(), &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_LE(frame.right - frame.left, work.right - work.left);
    EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top);
  }
  EXPECT_TRUE(GetWindowLongPtrW(view.window(), GWL_STYLE) & WS_MAXIMIZEBOX);
  EXPECT_TRUE(GetWindowLongPtrW(view.window(), GWL_STYLE) & WS_THICKFRAME);

  Click(view.control(kIdStationBrowse));
  EXPECT_EQ(testing::TextOf(view.control(kIdStationLength)), u"2000  (0x007D0)");
  SendMessageW(view.control(kIdStationChip), CB_SETCURSEL,
               *image::ChipModelTable::IndexOf("C8051F320"), 0);
  Click(view.control(kIdStationLock));
  ASSERT_TRUE(station.locked());
  EXPECT_FALSE(IsWindowEnabled(view.control(kIdStationBrowse)));

  sim.Plug();
  link::sim::Options silent;
  link::sim::Fault noAnswer;
  noAnswer.kind = link::sim::Fault::Kind::NoAnswer;
  noAnswer.step = 4;  // block 2
  silent.faults.push_back(noAnswer);
  sim.Plug(silent);
  link::sim::Options slow;
  slow.reportDelay = 200ms;
  sim.Plug(slow);
  ASSERT_TRUE(view.RunUntil(
      [&] { return station.counters().loaded + station.counters().failed == 2; }, 20s));
  view.RunUntil([] { return false; }, 50ms);  // the slots' last posted news
  EXPECT_EQ(testing::TextOf(row(0, SlotPart::State)), u"下载完成");
  EXPECT_EQ(Narrow(testing::TextOf(row(1, SlotPart::State))).rfind("失败", 0), 0u);
  // The texts on a tile take the colour that reads on it.
  const Rgb white = ColoursOf(Shade::Loaded).text;
  EXPECT_EQ(TextColour(view.window(), row(0, SlotPart::State)), RGB(white.r, white.g, white.b));

  // A 1366 x 768 laptop, maximized under a title bar and a task bar: the client area left (as
  // wide as the test's display allows; the type depends on the height here). The tiles fill it in
  // the colour of their state.
  for (const SIZE client : {SIZE{1270, 700}, SIZE{1000, 640}, SIZE{1270, 700}}) {
    const SIZE outer = OuterSize(view.window(), client.cx, client.cy);
    SetWindowPos(view.window(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    view.RunUntil([] { return false; }, 100ms);
    UpdateWindow(view.window());
    RECT r{};
    GetClientRect(view.window(), &r);
    ASSERT_EQ(r.right, client.cx);
    ASSERT_EQ(r.bottom, client.cy);
    EXPECT_EQ(DrawnAt(view.window(), row(0, SlotPart::Tile)), Background(Shade::Loaded));
    EXPECT_EQ(DrawnAt(view.window(), row(1, SlotPart::Tile)), Background(Shade::Failed));
    EXPECT_EQ(DrawnAt(view.window(), row(2, SlotPart::Tile)), Background(Shade::Loading));
    EXPECT_EQ(DrawnAt(view.window(), row(3, SlotPart::Tile)), Background(Shade::Empty));
    EXPECT_EQ(DrawnAt(view.window(), row(15, SlotPart::Tile)), Background(Shade::Empty));
    RECT last{};
    GetWindowRect(row(15, SlotPart::Tile), &last);
    MapWindowPoints(nullptr, view.window(), reinterpret_cast<POINT*>(&last), 2);
    EXPECT_GT(last.right, client.cx - 20) << "the tiles fill the window";
  }
  // Maximized on a 1366 x 768 laptop (the windows stage's display is 1366 wide): the glyphs as
  // drawn reach their heights.
  {
    const SIZE outer = OuterSize(view.window(), 1366, 741);
    SetWindowPos(view.window(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    view.RunUntil([] { return false; }, 50ms);
    const int serial = ReadingRows(row(0, SlotPart::Programmer), Language::Chinese);
    const int state = ReadingRows(row(0, SlotPart::State), Language::Chinese);
    const int counters = InkRows(view.control(kIdStationCounters), L'0');
    const int notice = ReadingRows(view.control(kIdStationNotice), Language::Chinese);
    EXPECT_GE(serial, 26);
    EXPECT_GE(state, 26);
    EXPECT_GE(counters, 40);
    for (const int id :
         {kIdStationNotice, kIdStationRecordsStatus, kIdStationWaiting, kIdStationFailedBy}) {
      EXPECT_GE(ReadingRows(view.control(id), Language::Chinese), 16) << id;
    }
    std::printf("[ glyphs   ] Win32 zh at 1366x741: serial %d, state %d, counters %d, notice %d\n",
                serial, state, counters, notice);
  }
  EXPECT_EQ(FontOf(view.control(kIdStationChip)).lfHeight,
            FontOf(view.control(kIdStationFile)).lfHeight);
  // The locked model is a plain text in the list's place, its font, the window's colours: 7:1 at
  // least.
  {
    const HWND chip = view.control(kIdStationChip);
    EXPECT_FALSE(IsWindowVisible(chip));
    const RECT at = ClientRectOf(view.window(), chip);
    const POINT middle{(at.left + at.right) / 2, (at.top + at.bottom) / 2};
    const HWND shown = ChildWindowFromPointEx(view.window(), middle, CWP_SKIPINVISIBLE);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(testing::TextOf(shown), u"C8051F320");
    EXPECT_EQ(FontOf(shown).lfHeight, FontOf(view.control(kIdStationFile)).lfHeight);
    const COLORREF text = TextColour(view.window(), shown);
    const COLORREF back = GetSysColor(COLOR_BTNFACE);
    const auto rgb = [](COLORREF c) { return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}; };
    // The window leaves it the system's colours (its text colour untouched: the dialog's).
    const double contrast = ContrastRatio(
        text == RGB(1, 2, 3) ? rgb(GetSysColor(COLOR_WINDOWTEXT)) : rgb(text), rgb(back));
    EXPECT_GE(contrast, kReadableContrast);
    std::printf("[ contrast ] Win32 locked model %.1f:1\n", contrast);
  }
  // On the screens of 1024 x 600 and 800 x 600 (less a title bar): every control inside the window
  // and none over another.
  for (const SIZE client : {SIZE{1024, 575}, SIZE{800, 575}}) {
    const SIZE outer = OuterSize(view.window(), client.cx, client.cy);
    SetWindowPos(view.window(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    view.RunUntil([] { return false; }, 50ms);
    std::vector<std::pair<int, RECT>> shown;
    for (HWND c = GetWindow(view.window(), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
      const int id = GetDlgCtrlID(c);
      if (!IsWindowVisible(c) || id == kIdStationImageFrame ||
          (id >= kIdStationSlots &&
           (id - kIdStationSlots) % kSlotParts == static_cast<int>(SlotPart::Tile))) {
        continue;
      }
      RECT r = ClientRectOf(view.window(), c);
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.cx && r.bottom <= client.cy)
          << id << " at " << client.cx;
      shown.emplace_back(id, r);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        RECT both{};
        EXPECT_FALSE(IntersectRect(&both, &shown[i].second, &shown[j].second))
            << shown[i].first << " and " << shown[j].first << " at " << client.cx;
      }
    }
  }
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

// In English too, maximized on the laptop: the glyphs as drawn.
TEST(StationWindow, GlyphHeightsInEnglish) {
  Win32View::Options options;
  options.language = Language::English;
  Win32View view(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  const SIZE outer = OuterSize(view.window(), 1366, 741);
  SetWindowPos(view.window(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  view.RunUntil([] { return false; }, 50ms);
  const int serial =
      ReadingRows(view.control(SlotControlId(0, SlotPart::Programmer)), Language::English);
  const int state = ReadingRows(view.control(SlotControlId(0, SlotPart::State)), Language::English);
  const int counters = InkRows(view.control(kIdStationCounters), L'0');
  const int notice = ReadingRows(view.control(kIdStationNotice), Language::English);
  // The face wine draws is wider in Latin than the Linux one, and its word break counts the space
  // at a line's end: the tile's short English words hold in two lines at the goal's size.
  EXPECT_GE(serial, 26);
  EXPECT_GE(state, 26);
  EXPECT_GE(counters, 40);
  EXPECT_GE(notice, 16);
  std::printf("[ glyphs   ] Win32 en at 1366x741: serial %d, state %d, counters %d, notice %d\n",
              serial, state, counters, notice);
}

// The placement kept maximized reopens the window maximized, and what it keeps again says so.
TEST(StationWindow, ReopensMaximizedWhenItsPlacementSaysSo) {
  Win32View::Options options;
  Win32View first(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  ShowWindow(first.window(), SW_SHOWMAXIMIZED);
  first.RunAfter(100ms, [&] { first.EndRun(2); });
  first.Run();
  const std::string kept = first.Placement();
  WINDOWPLACEMENT placement{};
  ASSERT_EQ(kept.size(), sizeof placement);
  std::memcpy(&placement, kept.data(), sizeof placement);
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));

  Win32View again(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  again.RestorePlacement(kept);
  bool zoomed = false;
  again.RunAfter(100ms, [&] {
    zoomed = IsZoomed(again.window()) != FALSE;
    again.EndRun(2);
  });
  again.Run();
  EXPECT_TRUE(zoomed);
}

// A logoff or shutdown while units load: the window does not hold it up, and before it lets the
// process end, the units in flight are cancelled (no question) and their records written.
TEST(StationWindow, TheEndOfTheSessionRecordsTheUnitsInFlight) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  Win32View::Options options;
  options.chooseFile = [&](HWND) -> std::optional<std::filesystem::path> {
    return tessaline::testing::WriteBankSet(dir, "fw", 2000);
  };
  Win32View view(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  ASSERT_NE(view.window(), nullptr);
  testing::BoxAnswerer boxes(view.window());
  const std::filesystem::path log = dir.path() / "u.jsonl";
  // Each answer would take longer than Windows waits.
  StationPresenter station(view, sim, StationPresenterOptions{Language::Chinese, 30s, log});
  Click(view.control(kIdStationBrowse));
  SendMessageW(view.control(kIdStationChip), CB_SETCURSEL,
               *image::ChipModelTable::IndexOf("C8051F320"), 0);
  Click(view.control(kIdStationLock));
  ASSERT_TRUE(station.locked());
  link::sim::Options silent;
  link::sim::Fault noAnswer;
  noAnswer.kind = link::sim::Fault::Kind::NoAnswer;
  noAnswer.step = 4;  // block 2
  silent.faults.push_back(noAnswer);
  sim.Plug(silent);
  sim.Plug(silent);
  view.RunUntil([] { return false; }, 500ms);  // both connected, block 2 unanswered
  ASSERT_EQ(station.counters().loaded + station.counters().failed, 0u);

  EXPECT_EQ(SendMessageW(view.window(), WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_TRUE(station.locked()) << "a shutdown that another program may still refuse";
  const auto start = std::chrono::steady_clock::now();
  SendMessageW(view.window(), WM_ENDSESSION, TRUE, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_TRUE(view.Ended());
  EXPECT_FALSE(station.locked());
  const std::string records = tessaline::testing::ReadWholeFile(log);
  EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 2) << records;
  std::size_t cancelled = 0;
  for (std::size_t at = 0;
       (at = records.find("\"outcome\":\"cancelled\"", at)) != std::string::npos; ++at) {
    ++cancelled;
  }
  EXPECT_EQ(cancelled, 2u) << records;
  EXPECT_TRUE(boxes.boxes.empty()) << "no question at the end of the session";
}

// The close box's question while a unit loads goes, unanswered, once the unit has loaded: the
// station runs on, and the unit is told on its tile.
TEST(StationWindow, TheStopQuestionGoesWhenTheLoadsEnd) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  Win32View::Options options;
  options.chooseFile = [&](HWND) -> std::optional<std::filesystem::path> {
    return tessaline::testing::WriteBankSet(dir, "fw", 2000);
  };
  Win32View view(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  ASSERT_NE(view.window(), nullptr);
  testing::BoxAnswerer boxes(view.window());
  StationPresenter station(view, sim,
                           StationPresenterOptions{Language::Chinese, 5s, dir.path() / "u.jsonl"});
  Click(view.control(kIdStationBrowse));
  SendMessageW(view.control(kIdStationChip), CB_SETCURSEL,
               *image::ChipModelTable::IndexOf("C8051F320"), 0);
  Click(view.control(kIdStationLock));
  ASSERT_TRUE(station.locked());
  // Block 2 answered late: long enough for the question to open while the unit loads.
  link::sim::Options slow;
  slow.faults.push_back({link::sim::Fault::Kind::SlowAnswer, 4, 0x55, true, 2000ms});
  sim.Plug(slow);
  ASSERT_TRUE(view.RunUntil(
      [&] {
        return Narrow(testing::TextOf(view.control(SlotControlId(0, SlotPart::State))))
                   .rfind("正在", 0) == 0;
      },
      5s));
  boxes.answers = {testing::BoxAnswerer::kLeaveOpen};
  // Should the question stay, the test fails in time rather than hang.
  view.RunAfter(10s, [&] { view.CloseStopQuestion(); });
  const auto start = std::chrono::steady_clock::now();
  PostMessageW(view.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(view.RunUntil([&] { return station.counters().loaded == 1; }, 15s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "it stayed until closed by force";
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_TRUE(boxes.boxes[0].question);
  EXPECT_FALSE(view.Ended());
  EXPECT_TRUE(station.locked());
  view.RunUntil([] { return false; }, 50ms);
  EXPECT_EQ(testing::TextOf(view.control(SlotControlId(0, SlotPart::State))), u"下载完成");
}

// The 17th programmer, beyond the 16 tiles, is named on the window's line for those without a
// slot, before the lock and while the station holds it.
TEST(StationWindow, TheSeventeenthProgrammerIsNamed) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  const std::filesystem::path file = tessaline::testing::WriteBankSet(dir, "fw", 2000);
  Win32View::Options options;
  options.language = Language::English;
  options.chooseFile = [&](HWND) -> std::optional<std::filesystem::path> { return file; };
  Win32View view(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  ASSERT_NE(view.window(), nullptr);
  testing::BoxAnswerer boxes(view.window());
  StationPresenter station(view, sim,
                           StationPresenterOptions{Language::English, 3s, dir.path() / "u.jsonl"});
  for (std::size_t i = 0; i <= kStationSlotRows; ++i) sim.Plug();
  const HWND waiting = view.control(kIdStationWaiting);
  ASSERT_NE(waiting, nullptr);
  const std::u16string line = u"Waiting for a free slot (1): SIM1016";
  EXPECT_TRUE(view.RunUntil([&] { return testing::TextOf(waiting) == line; }, 20s))
      << Narrow(testing::TextOf(waiting));
  EXPECT_TRUE(IsWindowVisible(waiting));

  Click(view.control(kIdStationBrowse));
  SendMessageW(view.control(kIdStationChip), CB_SETCURSEL,
               *image::ChipModelTable::IndexOf("C8051F320"), 0);
  Click(view.control(kIdStationLock));
  ASSERT_TRUE(station.locked());
  ASSERT_TRUE(view.RunUntil([&] { return station.counters().loaded == kStationSlotRows; }, 20s));
  view.RunUntil([] { return false; }, 50ms);
  EXPECT_EQ(testing::TextOf(waiting), line);
}

// A key with Alt held, as the keyboard sends it to the control with the focus.
void PressAlt(HWND target, wchar_t key) {
  SetFocus(target);
  const LPARAM alt = 1 | (1 << 29);
  PostMessageW(target, WM_SYSKEYDOWN, static_cast<WPARAM>(towupper(key)), alt);
  PostMessageW(target, WM_SYSCHAR, static_cast<WPARAM>(key), alt);
  PostMessageW(target, WM_SYSKEYUP, static_cast<WPARAM>(towupper(key)), alt | 0xC0000000);
}

// Choose the file and the model, lock and exit, from the keyboard.
TEST(StationWindow, WorksFromTheKeyboard) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  int chosen = 0;
  Win32View::Options options;
  options.language = Language::English;
  options.chooseFile = [&](HWND) -> std::optional<std::filesystem::path> {
    ++chosen;
    return tessaline::testing::WriteBankSet(dir, "fw", 2000);
  };
  Win32View view(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  ASSERT_NE(view.window(), nullptr);
  testing::BoxAnswerer boxes(view.window());
  StationPresenter station(view, sim,
                           StationPresenterOptions{Language::English, 3s, dir.path() / "u.jsonl"});
  view.RunUntil([] { return false; }, 50ms);
  SetForegroundWindow(view.window());

  PressAlt(view.control(kIdStationExit), L'b');
  ASSERT_TRUE(view.RunUntil([&] { return chosen == 1; }, 5s));
  PressAlt(view.control(kIdStationExit), L'm');
  const HWND chip = view.control(kIdStationChip);
  ASSERT_TRUE(view.RunUntil(
      [&] {
        const HWND focus = GetFocus();
        return focus == chip || IsChild(chip, focus);
      },
      5s));
  SendMessageW(chip, CB_SETCURSEL, *image::ChipModelTable::IndexOf("C8051F320"), 0);
  PressAlt(view.control(kIdStationExit), L'l');
  ASSERT_TRUE(view.RunUntil([&] { return station.locked(); }, 5s));
  boxes.answers = {IDYES};
  PressAlt(view.control(kIdStationExit), L'u');
  ASSERT_TRUE(view.RunUntil([&] { return !station.locked(); }, 10s));
  // Unlocked, the focus is on the file (not lost, not on the sound's check box): a Space there
  // changes nothing.
  EXPECT_EQ(GetFocus(), view.control(kIdStationFile));
  testing::PressKey(GetFocus(), VK_SPACE);
  view.RunUntil([] { return false; }, 50ms);
  EXPECT_TRUE(station.soundOnFailure());
  PressAlt(view.control(kIdStationExit), L'x');
  ASSERT_TRUE(view.RunUntil([&] { return view.Ended(); }, 5s));
  EXPECT_TRUE(boxes.boxes.size() == 1) << "the unlock question only";
}

// A barcode scanner types as a keyboard and ends with Enter: each field hands on to the next, and
// the last one's Enter neither locks nor ends the window. The supervisor's PIN is asked in a box
// of the window's own; an empty one is wrong, and counted.
TEST(StationWindow, AScannersEnterGoesOnFromFieldToField) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  Win32View::Options options;
  options.language = Language::English;
  Win32View view(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  ASSERT_NE(view.window(), nullptr);
  testing::BoxAnswerer boxes(view.window());
  StationPresenterOptions presenterOptions{Language::English, 3s, dir.path() / "u.jsonl"};
  SupervisorPin pin;
  ASSERT_TRUE(pin.Replace(u"2468"));
  presenterOptions.pin = pin.kept();
  StationPresenter station(view, sim, presenterOptions);
  view.RunUntil([] { return false; }, 50ms);
  SetForegroundWindow(view.window());

  const struct {
    int id;
    std::wstring_view scanned;
    int next;
  } scans[] = {{kIdStationOperator, L"Li Si", kIdStationWorkOrder},
               {kIdStationWorkOrder, L"WO-2027-0117", kIdStationLot},
               {kIdStationLot, L"LOT-7", kIdStationLot}};
  SetFocus(view.control(kIdStationOperator));
  for (const auto& scan : scans) {
    const HWND edit = view.control(scan.id);
    ASSERT_EQ(GetFocus(), edit);
    for (const wchar_t c : scan.scanned) PostMessageW(edit, WM_CHAR, c, 1);
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
    view.RunUntil([] { return false; }, 100ms);
    EXPECT_EQ(GetFocus(), view.control(scan.next));
    EXPECT_EQ(view.GetText(scan.id), std::u16string(scan.scanned.begin(), scan.scanned.end()));
  }
  EXPECT_FALSE(station.locked());
  EXPECT_FALSE(view.Ended());
  EXPECT_TRUE(boxes.boxes.empty());

  PostMessageW(view.window(), WM_SYSCOMMAND, kIdmStationSettings, 0);
  ASSERT_TRUE(view.RunUntil([&] { return boxes.Saw(u"Wrong PIN, 1 times"); }, 5s));
  EXPECT_TRUE(boxes.Saw(u"The supervisor's PIN:"));
  EXPECT_FALSE(IsWindowEnabled(view.control(kIdStationRecords)));
}

// With a job and plant records: the image's choice locked, the connection shown masked, the
// password in a field that shows dots, the records' settings locked with the image, and the
// status of a server that cannot be reached while the units still load.
TEST(StationWindow, AJobAndPlantRecords) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  const auto job = tessaline::testing::WriteGoodJob(dir, "line-a.tjob", 2000, "C8051F320");
  Win32View::Options options;
  options.language = Language::English;
  Win32View view(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  ASSERT_NE(view.window(), nullptr);
  testing::BoxAnswerer boxes(view.window());
  StationPresenterOptions presenterOptions{Language::English, 3s, dir.path() / "u.jsonl"};
  presenterOptions.job = job;
  presenterOptions.records = "Driver=/nonexistent/psqlodbcw.so;Server=127.0.0.1;Port=1;Pwd=s3cret";
  StationPresenter station(view, sim, presenterOptions);
  view.RunUntil([] { return false; }, 50ms);

  EXPECT_EQ(testing::TextOf(view.control(kIdStationFile)), u"line-a.tjob");
  EXPECT_EQ(testing::TextOf(view.control(kIdStationLength)), u"2000  (0x007D0)");
  EXPECT_FALSE(IsWindowEnabled(view.control(kIdStationBrowse)));
  EXPECT_FALSE(IsWindowEnabled(view.control(kIdStationChip)));
  EXPECT_EQ(Narrow(testing::TextOf(view.control(kIdStationRecords))),
            "Driver=/nonexistent/psqlodbcw.so;Server=127.0.0.1;Port=1;Pwd=***");
  const HWND password = view.control(kIdStationPassword);
  EXPECT_TRUE(GetWindowLongPtrW(password, GWL_STYLE) & ES_PASSWORD);
  EXPECT_NE(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), 0);
  // Typed key by key, the same row of dots for any password: the text never tells its length.
  for (const wchar_t c : std::wstring(L"a-much-longer-password")) {
    SendMessageW(password, WM_CHAR, c, 0);
  }
  EXPECT_EQ(testing::TextOf(password), std::u16string(8, u'\u25CF'));

  Click(view.control(kIdStationLock));
  ASSERT_TRUE(station.locked());
  EXPECT_FALSE(IsWindowEnabled(view.control(kIdStationRecords)));
  EXPECT_FALSE(IsWindowEnabled(password));
  sim.Plug();
  ASSERT_TRUE(view.RunUntil(
      [&] {
        return station.counters().loaded == 1 && station.recordsStatus() &&
               station.recordsStatus()->waiting == 1 &&
               station.recordsStatus()->state == records::ForwardState::Unreachable;
      },
      20s));
  view.RunUntil([] { return false; }, 50ms);
  const std::string status = Narrow(testing::TextOf(view.control(kIdStationRecordsStatus)));
  EXPECT_EQ(status.rfind("records: forwarded 0 / waiting 1 / server unreachable (", 0), 0u)
      << status;
  EXPECT_EQ(status.find("s3cret"), std::string::npos);
  EXPECT_TRUE(boxes.boxes.empty());
}

// A long log path is shortened in its folders to the text's width on a small screen, its file name
// whole, the whole path in the text's tooltip; the presenter reads the whole text back.
TEST(StationWindow, ALongLogPathShortensInItsMiddleKeepingItsName) {
  link::sim::SimBackend sim;
  tessaline::testing::TempDir dir;
  Win32View::Options options;
  options.language = Language::Chinese;
  Win32View view(GetModuleHandleW(nullptr), StationWindowTemplate(), options);
  ASSERT_NE(view.window(), nullptr);
  const std::filesystem::path log =
      dir.path() / "line-seven-of-the-board-assembly-hall" / "station-records" / "units.jsonl";
  StationPresenter station(view, sim, {Language::Chinese, 3s, log});
  const SIZE outer = OuterSize(view.window(), 800, 575);
  SetWindowPos(view.window(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  view.RunUntil([] { return false; }, 50ms);

  const HWND label = view.control(kIdStationLog);
  const std::u16string whole = view.GetText(kIdStationLog);
  ASSERT_NE(whole.find(u"line-seven-of-the-board-assembly-hall"), std::u16string::npos);
  const std::u16string shown = testing::TextOf(label);
  EXPECT_NE(shown.find(u'\u2026'), std::u16string::npos) << Narrow(shown);
  EXPECT_EQ(shown.rfind(u"\\units.jsonl"), shown.size() - 12) << Narrow(shown);
  EXPECT_EQ(shown.rfind(u"\u65E5\u5FD7\uFF1A", 0), 0u) << Narrow(shown);
  RECT room{}, box{0, 0, 0, 0};
  GetClientRect(label, &room);
  const HDC dc = GetDC(label);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  const std::wstring wide(shown.begin(), shown.end());
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  EXPECT_LE(box.right - box.left, room.right - room.left);

  // The tooltip of the window's own holds the whole text for the label.
  HWND tip = nullptr;
  while ((tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) != nullptr) {
    if (GetWindow(tip, GW_OWNER) == view.window()) break;
  }
  ASSERT_NE(tip, nullptr);
  std::vector<wchar_t> text(1024);
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = view.window();
  tool.uId = reinterpret_cast<UINT_PTR>(label);
  tool.lpszText = text.data();
  SendMessageW(tip, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
  EXPECT_EQ(Narrow(std::u16string(text.begin(), std::find(text.begin(), text.end(), L'\0'))),
            Narrow(whole));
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
