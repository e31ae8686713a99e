// The Windows view on its own, with a stand-in for the presenter that notes what reaches it: the
// window the template table describes, the string tables, calls posted from other threads, timers,
// the hotplug watch and the frozen input.

#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/win32/string_table.h"
#include "app/win32/win32_view.h"
#include "image/chip_model_table.h"
#include "link/wait.h"
#include "presenter/catalogue.h"
#include "presenter/loader_presenter.h"
#include "presenter/text.h"
#include "presenter/window_template.h"
#include "tests/win32/window_harness.h"

namespace tessaline::win32 {
namespace {

using namespace std::chrono_literals;
using presenter::Language;
using presenter::MsgId;
using testing::Narrow;
using testing::TextOf;

class NotedEvents final : public presenter::ViewEvents {
 public:
  void OnCommand(int id, presenter::Notification code) override { commands.push_back({id, code}); }
  void OnSysCommand(unsigned command) override { sysCommands.push_back(command); }
  void OnEscape() override { ++escapes; }
  void OnCloseBox() override { ++closeBoxes; }
  void OnTimer(int timerId) override { timers.push_back(timerId); }

  std::vector<std::pair<int, presenter::Notification>> commands;
  std::vector<unsigned> sysCommands;
  std::vector<int> timers;
  int escapes = 0;
  int closeBoxes = 0;
};

class ViewTest : public ::testing::Test {
 protected:
  explicit ViewTest(Language language = Language::Chinese) {
    Win32View::Options options;
    options.language = language;
    view = std::make_unique<Win32View>(GetModuleHandleW(nullptr), presenter::MainWindowTemplate(),
                                       options);
    view->SetEvents(&events);
  }
  HWND Control(int id) const { return view->control(id); }

  NotedEvents events;
  std::unique_ptr<Win32View> view;
};

// Each control of the table is there, with its text in the window's language, shown or hidden
// as the table says, at the table's place in dialog units.
TEST_F(ViewTest, TheWindowIsTheTemplateTable) {
  ASSERT_NE(view->window(), nullptr);
  const presenter::DialogTemplate& table = presenter::MainWindowTemplate();
  EXPECT_EQ(TextOf(view->window()), presenter::Text(MsgId::WindowTitle, Language::Chinese));
  EXPECT_TRUE(GetWindowLongW(view->window(), GWL_EXSTYLE) & WS_EX_APPWINDOW);

  RECT client{};
  GetClientRect(view->window(), &client);
  RECT size{0, 0, table.w, table.h};
  MapDialogRect(view->window(), &size);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);

  for (const presenter::ControlTemplate& c : table.controls) {
    if (c.id == presenter::kIdStatic) continue;
    SCOPED_TRACE(c.id);
    const HWND w = Control(c.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ((GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0, c.visible);
    EXPECT_EQ((GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP) != 0, c.tabStop);
    if (c.text && c.kind != presenter::ControlKind::ComboBox) {
      EXPECT_EQ(Narrow(TextOf(w)), Narrow(presenter::Text(*c.text, Language::Chinese)));
    }
    if (!c.visible || c.kind == presenter::ControlKind::ComboBox) continue;
    // Each of position and size is mapped from dialog units on its own, as the dialog manager
    // does.
    RECT expected{c.x, c.y, c.w, c.h};
    MapDialogRect(view->window(), &expected);
    RECT actual{};
    GetWindowRect(w, &actual);
    MapWindowPoints(HWND_DESKTOP, view->window(), reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right - actual.left, expected.right);
    EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
  }
  wchar_t cls[32] = {};
  GetClassNameW(Control(presenter::kIdProgress), cls, 32);
  EXPECT_EQ(std::wstring_view(cls), L"msctls_progress32");
}

// The open chip list shows the rows that the template's open height holds, not a screenful (a
// number of rows that only the common controls 6 take).
TEST_F(ViewTest, TheOpenChipListHoldsTheTemplatesRows) {
  std::vector<std::u16string> items;
  for (const image::ChipModel& model : image::ChipModelTable::Entries()) {
    items.push_back(presenter::FromUtf8(model.modelName));
  }
  view->SetItems(presenter::kIdChipModel, items);
  const HWND combo = Control(presenter::kIdChipModel);
  const LRESULT rows = SendMessageW(combo, CB_GETMINVISIBLE, 0, 0);
  const LRESULT row = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
  RECT open{0, 0, 0,
            presenter::FindControl(presenter::MainWindowTemplate(), presenter::kIdChipModel)->h};
  MapDialogRect(view->window(), &open);
  EXPECT_GE(rows, 10);
  EXPECT_LE(rows * row, open.bottom);
  EXPECT_GT((rows + 2) * row, open.bottom);
}

// The manifest built into the executable is in force: the window sharp on every monitor. (That it
// brings the common controls 6 shows in the chip list: only they size it by rows.)
// The file dialog's filter: each kind's name and its patterns, every string ended by a NUL and
// the list by another; "*" is the dialog's "*.*".
TEST(FileFilterTest, PairsOfNamesAndPatterns) {
  const wchar_t expected[] = L"Intel HEX files\0*.hex;*.he1\0All files\0*.*\0\0";
  EXPECT_EQ(FileFilterText({{u"Intel HEX files", {u"*.hex", u"*.he1"}}, {u"All files", {u"*"}}}),
            std::wstring(expected, std::size(expected) - 1));
}

TEST(ManifestTest, PerMonitorDpiAwareness) {
  // Windows 8.1 and later tell a process's DPI awareness (2: per monitor).
  using GetAwarenessFn = HRESULT(WINAPI*)(HANDLE, int*);
  const HMODULE shcore = LoadLibraryW(L"shcore.dll");
  if (shcore == nullptr) GTEST_SKIP() << "no shcore.dll: Windows before 8.1";
  const auto getAwareness = reinterpret_cast<GetAwarenessFn>(
      reinterpret_cast<void*>(GetProcAddress(shcore, "GetProcessDpiAwareness")));
  ASSERT_NE(getAwareness, nullptr);
  int awareness = -1;
  ASSERT_EQ(getAwareness(nullptr, &awareness), S_OK);
  EXPECT_EQ(awareness, 2);
  FreeLibrary(shcore);
}

// Every message id, in both languages, as the string tables built into the executable hold it.
TEST(StringTableTest, HoldsTheCatalogueInBothLanguages) {
  for (const Language language : {Language::Chinese, Language::English}) {
    const StringTable table(GetModuleHandleW(nullptr), language);
    for (unsigned id = 0; id < static_cast<unsigned>(MsgId::kCount); ++id) {
      const auto msg = static_cast<MsgId>(id);
      EXPECT_EQ(Narrow(table.Text(msg)), Narrow(presenter::Text(msg, language)))
          << "id " << id << (language == Language::English ? " en" : " zh");
    }
  }
}

TEST(StringTableTest, TheWindowSpeaksItsLanguage) {
  for (const Language language : {Language::Chinese, Language::English}) {
    Win32View::Options options;
    options.language = language;
    Win32View view(GetModuleHandleW(nullptr), presenter::MainWindowTemplate(), options);
    EXPECT_EQ(Narrow(TextOf(view.window())), Narrow(presenter::Text(MsgId::WindowTitle, language)));
    EXPECT_EQ(Narrow(TextOf(view.control(presenter::kIdExit))),
              Narrow(presenter::Text(MsgId::ExitButton, language)));
  }
}

// Calls posted from other threads run on the UI thread, each once, in the order posted.
TEST_F(ViewTest, PostedCallsRunOnTheUiThreadInOrder) {
  const DWORD ui = GetCurrentThreadId();
  std::vector<int> ran;
  bool elsewhere = false;
  constexpr int kCalls = 200;
  std::jthread poster([&] {
    for (int i = 0; i < kCalls; ++i) {
      view->Post([&, i] {
        elsewhere = elsewhere || GetCurrentThreadId() != ui;
        ran.push_back(i);
      });
    }
  });
  ASSERT_TRUE(view->RunUntil([&] { return ran.size() == kCalls; }, 10s));
  EXPECT_FALSE(elsewhere);
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(ran[i], i);
}

// A call that opens a box lets the calls after it run meanwhile, still in order, each once.
TEST_F(ViewTest, PostedCallsKeepTheirOrderAcrossABox) {
  testing::BoxAnswerer boxes(view->window());
  ASSERT_TRUE(boxes.hooked());
  std::vector<int> ran;
  view->Post([&] {
    ran.push_back(0);
    view->ShowMessage(u"one", presenter::MessageIcon::None);
    ran.push_back(1);
  });
  view->Post([&] { ran.push_back(2); });
  view->Post([&] { ran.push_back(3); });
  ASSERT_TRUE(view->RunUntil([&] { return ran.size() == 4; }, 10s));
  EXPECT_EQ(ran.front(), 0);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), 2), 1);
  EXPECT_LT(std::find(ran.begin(), ran.end(), 2), std::find(ran.begin(), ran.end(), 3));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, u"tessaline");
  EXPECT_FALSE(boxes.boxes[0].icon);
}

TEST_F(ViewTest, ATimerRunsUntilStopped) {
  const int id = view->StartTimer(10ms);
  ASSERT_TRUE(view->RunUntil([&] { return events.timers.size() >= 3; }, 10s));
  EXPECT_EQ(events.timers[0], id);
  view->StopTimer(id);
  view->RunUntil([] { return false; }, 50ms);  // a tick already queued may still arrive
  const std::size_t seen = events.timers.size();
  view->RunUntil([] { return false; }, 100ms);
  EXPECT_EQ(events.timers.size(), seen);
}

// The watched object's readiness reaches the UI thread once per time it was taken there.
TEST_F(ViewTest, AWatchedObjectIsHeardOnTheUiThread) {
  link::WakeSignal pending;
  const DWORD ui = GetCurrentThreadId();
  int calls = 0;
  bool elsewhere = false;
  view->Watch(pending.waitable(), [&] {
    elsewhere = elsewhere || GetCurrentThreadId() != ui;
    ++calls;
    pending.Clear();  // what a watcher's takeEvents does
  });
  EXPECT_FALSE(view->RunUntil([&] { return calls > 0; }, 50ms));
  pending.Raise();
  ASSERT_TRUE(view->RunUntil([&] { return calls == 1; }, 10s));
  pending.Raise();
  ASSERT_TRUE(view->RunUntil([&] { return calls == 2; }, 10s));
  EXPECT_FALSE(elsewhere);
  view->Unwatch();
  pending.Raise();
  EXPECT_FALSE(view->RunUntil([&] { return calls > 2; }, 100ms));
}

// The run ending while the About box is open closes the box, so that Run can return.
TEST_F(ViewTest, TheEndOfTheRunClosesTheAboutBox) {
  view->RunUntil([] { return false; }, 10ms);
  view->Post([&] { view->EndRun(2); });  // runs in the box's own message loop
  view->ShowAbout();                     // returns once the box is closed
  EXPECT_TRUE(view->Ended());
  EXPECT_EQ(view->endCode(), 2);
}

// Frozen, no control takes input; thawed, each is as it was or as it was told meanwhile, and the
// focus is back.
TEST_F(ViewTest, FrozenInputKeepsTheEnabledStates) {
  view->Enable(presenter::kIdConnect, false);
  view->Focus(presenter::kIdBrowse, false);
  view->SetInputFrozen(true);
  for (int id :
       {presenter::kIdExit, presenter::kIdBrowse, presenter::kIdRefresh, presenter::kIdChipModel}) {
    EXPECT_FALSE(IsWindowEnabled(Control(id))) << id;
  }
  EXPECT_TRUE(IsWindowEnabled(Control(presenter::kIdProgress)));
  view->Enable(presenter::kIdRefresh, false);
  view->Enable(presenter::kIdConnect, true);
  EXPECT_FALSE(IsWindowEnabled(Control(presenter::kIdConnect)));
  view->SetInputFrozen(false);
  EXPECT_TRUE(IsWindowEnabled(Control(presenter::kIdExit)));
  EXPECT_FALSE(IsWindowEnabled(Control(presenter::kIdRefresh)));
  EXPECT_TRUE(IsWindowEnabled(Control(presenter::kIdConnect)));
  EXPECT_EQ(GetFocus(), Control(presenter::kIdBrowse));
}

// What the operator does reaches the presenter by control id; the window's own keys as events of
// their own: Escape, F1 (About), the close box, the About item of the system menu.
TEST_F(ViewTest, WhatTheOperatorDoesArrivesById) {
  view->RunUntil([] { return false; }, 20ms);
  testing::Click(Control(presenter::kIdBrowse));
  testing::Type(Control(presenter::kIdImageLength), u"12");
  testing::PressKey(Control(presenter::kIdImageLength), VK_ESCAPE);
  testing::PressKey(Control(presenter::kIdExit), VK_F1);
  PostMessageW(view->window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  PostMessageW(view->window(), WM_SYSCOMMAND, presenter::kIdmAboutBox, 0);
  ASSERT_TRUE(view->RunUntil(
      [&] { return events.sysCommands.size() == 2 && events.closeBoxes == 1; }, 10s));
  using presenter::Notification;
  const std::vector<std::pair<int, Notification>> expected = {
      {presenter::kIdBrowse, Notification::Clicked},
      {presenter::kIdImageLength, Notification::Changed},
  };
  EXPECT_EQ(events.commands, expected);
  EXPECT_EQ(events.escapes, 1);
  EXPECT_EQ(events.sysCommands,
            (std::vector<unsigned>{presenter::kIdmAboutBox, presenter::kIdmAboutBox}));
}

}  // namespace
}  // namespace tessaline::win32
