// The Windows window with its presenter against the simulated programmer, driven through window
// messages as the operator's clicks, typing and keys reach it: enable states and captions through
// a run, a whole download, a removal during one, the close box and Escape while one runs, the
// validation message, the About box and the English window.

#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/win32/win32_view.h"
#include "image/chip_model_table.h"
#include "presenter/loader_presenter.h"
#include "presenter/text.h"
#include "presenter/window_template.h"
#include "sim/sim_backend.h"
#include "tests/hex_fixture.h"
#include "tests/win32/window_harness.h"

namespace tessaline::win32 {
namespace {

using namespace std::chrono_literals;
using namespace presenter;  // control ids, message ids
using testing::Click;
using testing::Narrow;
using testing::PressKey;
using testing::TextOf;

std::u16string Zh(MsgId id) { return std::u16string(Text(id, Language::Chinese)); }

class WindowTest : public ::testing::Test {
 protected:
  void Open(Language language = Language::Chinese) {
    Win32View::Options options;
    options.language = language;
    options.chooseFile = [this](HWND) -> std::optional<std::filesystem::path> {
      if (files.empty()) return std::nullopt;
      std::filesystem::path file = files.front();
      files.pop_front();
      return file;
    };
    view = std::make_unique<Win32View>(GetModuleHandleW(nullptr), MainWindowTemplate(), options);
    ASSERT_NE(view->window(), nullptr);
    boxes = std::make_unique<testing::BoxAnswerer>(view->window());
    ASSERT_TRUE(boxes->hooked());
    PresenterOptions presenterOptions;
    presenterOptions.language = language;
    presenterOptions.ackLimit = 10000ms;
    presenter = std::make_unique<LoaderPresenter>(*view, sim, presenterOptions);
  }
  void TearDown() override {
    presenter.reset();
    boxes.reset();
    view.reset();
  }

  HWND Control(int id) const { return view->control(id); }
  std::u16string TextOf(int id) const { return testing::TextOf(Control(id)); }
  bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
  int Progress() const {
    return static_cast<int>(SendMessageW(Control(kIdProgress), PBM_GETPOS, 0, 0));
  }
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return view->RunUntil(done, limit);
  }

  // Plugs in a programmer and waits until the window has opened it.
  void PlugIn(link::sim::Options options = {}) {
    path = sim.Plug(std::move(options));
    ASSERT_TRUE(RunUntil([&] { return presenter->linkState() == LinkState::Open; }));
  }
  void ConnectLink() {
    Click(Control(kIdConnect));
    ASSERT_TRUE(RunUntil([&] { return !presenter->CommandRunning(); }));
    ASSERT_EQ(TextOf(kIdConnect), Zh(MsgId::CloseButton));
  }
  // Loads an image of `length` pattern bytes through Browse.
  void Browse(std::uint32_t length) {
    files.push_back(tessaline::testing::WriteBankSet(dir, "img", length));
    Click(Control(kIdBrowse));
  }
  void ChooseChip(std::string_view model) {
    SendMessageW(Control(kIdChipModel), CB_SETCURSEL, *image::ChipModelTable::IndexOf(model), 0);
  }
  // Clicks Download and waits until the command runs.
  void StartDownload() {
    Click(Control(kIdDownload));
    ASSERT_TRUE(presenter->CommandRunning());
  }
  bool DownloadEnds() {
    return RunUntil([&] { return !presenter->CommandRunning(); });
  }

  link::sim::SimBackend sim;
  std::unique_ptr<Win32View> view;
  std::unique_ptr<testing::BoxAnswerer> boxes;
  std::unique_ptr<LoaderPresenter> presenter;
  std::deque<std::filesystem::path> files;  // what the file dialog answers
  tessaline::testing::TempDir dir;
  std::string path;
};

// A programmer at USB full-speed pace: a download of a few tens of KiB lasts long enough to act
// during it.
link::sim::Options FullSpeed() {
  link::sim::Options options;
  options.reportDelay = 1ms;
  return options;
}

struct StateRow {
  const char* after;
  bool refresh, browse, download, connect, progress, lengthAndChecksum;
  MsgId caption;
};

void ExpectRow(const Win32View& view, const StateRow& row) {
  SCOPED_TRACE(row.after);
  const auto on = [&](int id) { return IsWindowEnabled(view.control(id)) != FALSE; };
  EXPECT_EQ(on(kIdRefresh), row.refresh);
  EXPECT_EQ(on(kIdBrowse), row.browse);
  EXPECT_FALSE(on(kIdHexPath));
  EXPECT_EQ(on(kIdDownload), row.download);
  EXPECT_EQ(on(kIdConnect), row.connect);
  EXPECT_EQ(on(kIdProgress), row.progress);
  for (int id :
       {kIdImageLength, kIdImageChecksum, kIdLengthLabel, kIdChecksumLabel, kIdChipLabel}) {
    EXPECT_EQ(on(id), row.lengthAndChecksum) << id;
  }
  EXPECT_TRUE(on(kIdExit));
  EXPECT_TRUE(on(kIdChipModel));
  EXPECT_EQ(Narrow(testing::TextOf(view.control(kIdConnect))), Narrow(Zh(row.caption)));
}

TEST_F(WindowTest, ADownloadAsTheOperatorDoesIt) {
  Open();
  ExpectRow(*view, {"start", true, true, false, false, false, false, MsgId::ConnectButton});
  EXPECT_EQ(GetFocus(), Control(kIdBrowse));  // never Exit, where a stray Enter ends the window

  PlugIn(FullSpeed());
  EXPECT_EQ(GetFocus(), Control(kIdConnect));
  ExpectRow(*view, {"opened", false, true, false, true, true, true, MsgId::ConnectButton});
  EXPECT_FALSE(TextOf(kIdDeviceName).empty());

  ASSERT_NO_FATAL_FAILURE(ConnectLink());
  ExpectRow(*view, {"connected", false, true, true, true, true, true, MsgId::CloseButton});

  constexpr std::uint32_t kLength = 20000;
  Browse(kLength);
  EXPECT_EQ(TextOf(kIdImageLength), u"20000");
  EXPECT_EQ(TextOf(kIdImageChecksum), Decimal(presenter->imageSet().lastResult().checksum));
  EXPECT_NE(TextOf(kIdHexPath).find(u"img.hex"), std::u16string::npos);
  ChooseChip("C8051F320");

  StartDownload();
  // While it runs the window takes no input; its bar moves.
  bool frozenThroughout = true;
  int highest = 0;
  ASSERT_TRUE(RunUntil([&] {
    if (presenter->CommandRunning()) {
      frozenThroughout = frozenThroughout && !Enabled(kIdExit) && !Enabled(kIdDownload);
      highest = std::max(highest, Progress());
    }
    return !presenter->CommandRunning();
  }));
  EXPECT_TRUE(frozenThroughout);
  EXPECT_GT(highest, 1);
  ASSERT_EQ(boxes->boxes.size(), 1u);
  EXPECT_EQ(Narrow(boxes->boxes[0].text), Narrow(Zh(MsgId::DownloadComplete)));
  EXPECT_EQ(boxes->boxes[0].caption, u"tessaline");
  EXPECT_FALSE(boxes->boxes[0].icon);
  EXPECT_EQ(Progress(), 100);
  ExpectRow(*view, {"downloaded", false, true, true, true, true, true, MsgId::CloseButton});

  const link::sim::Received got = sim.ReceivedBy(path);
  EXPECT_EQ(got.announcedLength, kLength);
  EXPECT_EQ(got.chipCode,
            image::ChipModelTable::At(*image::ChipModelTable::IndexOf("C8051F320"))->deviceCode);
  ASSERT_EQ(got.image.size(), kLength + 1);  // the last block carries the byte after the image
  for (std::uint32_t a = 0; a < kLength; a += 997)
    ASSERT_EQ(got.image[a], tessaline::testing::PatternByte(a)) << a;

  Click(Control(kIdConnect));
  ASSERT_TRUE(RunUntil([&] { return !presenter->CommandRunning(); }));
  ExpectRow(*view, {"closed", false, true, false, true, true, true, MsgId::ConnectButton});
  EXPECT_EQ(sim.ReceivedBy(path).closes, 1u);

  // Taken out: the bar no longer shows what went to it, and the focus is on Refresh.
  sim.Unplug(path);
  ASSERT_TRUE(RunUntil([&] { return presenter->linkState() == LinkState::Closed; }));
  EXPECT_LE(Progress(), 1);
  EXPECT_EQ(GetFocus(), Control(kIdRefresh));
}

TEST_F(WindowTest, ARemovalDuringADownloadSaysItDidNotComplete) {
  Open();
  PlugIn(FullSpeed());
  ASSERT_NO_FATAL_FAILURE(ConnectLink());
  Browse(40000);
  ChooseChip("C8051F020");
  StartDownload();
  ASSERT_TRUE(RunUntil([&] { return Progress() > 10; }));
  sim.Unplug(path);
  ASSERT_TRUE(DownloadEnds());
  ASSERT_TRUE(RunUntil([&] { return !boxes->boxes.empty(); }));
  EXPECT_EQ(Narrow(boxes->boxes.back().text),
            Narrow(Zh(MsgId::Disconnected) + u'\n' + Zh(MsgId::DownloadIncomplete)));
  EXPECT_FALSE(boxes->Saw(Zh(MsgId::DownloadComplete)));
  EXPECT_LE(Progress(), 1);  // the bar shows empty
  ExpectRow(*view, {"removed", true, true, false, false, false, false, MsgId::ConnectButton});
  EXPECT_TRUE(TextOf(kIdDeviceName).empty());
}

// The demo's unplug key (Ctrl+Shift+U in tessaline.exe's demo) works during a download, as on
// Linux, wherever the focus went when the window froze: the removal shows as a removal does.
TEST_F(WindowTest, TheDemosUnplugKeyDuringADownload) {
  Open();
  PlugIn(FullSpeed());
  view->AddCtrlShiftKey('U', [&] { sim.Unplug(path); });
  ASSERT_NO_FATAL_FAILURE(ConnectLink());
  Browse(40000);
  ChooseChip("C8051F020");
  StartDownload();
  ASSERT_TRUE(RunUntil([&] { return Progress() > 10; }));
  {
    const testing::CtrlShiftHeld held;
    testing::PressKeyWhereFocused(view->window(), 'U');
    ASSERT_TRUE(DownloadEnds());
  }
  ASSERT_TRUE(RunUntil([&] { return !boxes->boxes.empty(); }));
  EXPECT_EQ(Narrow(boxes->boxes.back().text),
            Narrow(Zh(MsgId::Disconnected) + u'\n' + Zh(MsgId::DownloadIncomplete)));
}

// The close box's question goes by itself when the download it asked about ends, unanswered,
// and the outcome is told.
TEST_F(WindowTest, TheStopQuestionGoesWhenItsDownloadEnds) {
  Open();
  link::sim::Options programmer;
  programmer.faults.push_back({link::sim::Fault::Kind::SlowAnswer, 6, 0x55, true, 2000ms});
  PlugIn(programmer);
  ASSERT_NO_FATAL_FAILURE(ConnectLink());
  Browse(5000);
  ChooseChip("C8051F320");
  StartDownload();
  boxes->answers = {testing::BoxAnswerer::kLeaveOpen};
  PostMessageW(view->window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(DownloadEnds());
  ASSERT_TRUE(RunUntil([&] { return boxes->boxes.size() == 2; }, 10s));
  EXPECT_TRUE(boxes->boxes[0].question);
  EXPECT_EQ(Narrow(boxes->boxes[1].text), Narrow(Zh(MsgId::DownloadComplete)));
  EXPECT_FALSE(view->Ended());
  EXPECT_EQ(sim.ReceivedBy(path).image.size(), 5001u);
}

// The close box during a download asks first: "no" lets it finish; "yes" stops it, tells the
// programmer that the link ends, and closes the window. Escape meanwhile does nothing.
TEST_F(WindowTest, TheCloseBoxDuringADownloadAsksWhetherToStop) {
  Open();
  // Steps since plugging in: connect 0; the first download's begin 1, header 2, blocks 3 to 12;
  // the second's begin 13, header 14, blocks 15 to 24. A block of the first is answered late
  // enough for the question to come while the download runs (a first box in a process can take a
  // second to open under wine); one of the second is never answered: only stopping ends it.
  constexpr std::uint32_t kLength = 5000;
  link::sim::Options programmer;
  programmer.faults.push_back({link::sim::Fault::Kind::SlowAnswer, 6, 0x55, true, 3000ms});
  programmer.faults.push_back({link::sim::Fault::Kind::NoAnswer, 18, 0x55, true, 0ms});
  PlugIn(programmer);
  ASSERT_NO_FATAL_FAILURE(ConnectLink());
  Browse(kLength);
  ChooseChip("C8051F320");

  StartDownload();
  PressKey(Control(kIdExit), VK_ESCAPE);
  boxes->answers = {IDNO};
  PostMessageW(view->window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(DownloadEnds());
  EXPECT_FALSE(view->Ended());
  ASSERT_EQ(boxes->boxes.size(), 2u);
  EXPECT_TRUE(boxes->boxes[0].question);
  EXPECT_EQ(Narrow(boxes->boxes[0].text), Narrow(Zh(MsgId::StopDownloadQuestion)));
  EXPECT_EQ(Narrow(boxes->boxes[1].text), Narrow(Zh(MsgId::DownloadComplete)));
  EXPECT_EQ(sim.ReceivedBy(path).image.size(), kLength + 1);

  StartDownload();
  boxes->answers = {IDYES};
  PostMessageW(view->window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(RunUntil([&] { return view->Ended(); }));
  EXPECT_EQ(view->endCode(), 2);
  EXPECT_EQ(boxes->boxes.size(), 3u);
  const link::sim::Received got = sim.ReceivedBy(path);
  EXPECT_LT(got.image.size(), kLength);
  EXPECT_EQ(got.closes, 1u);
}

TEST_F(WindowTest, KeysAsOnLinux) {
  Open();
  PlugIn();
  // Enter on a focused push button clicks it.
  view->Focus(kIdConnect, false);
  PressKey(Control(kIdConnect), VK_RETURN);
  ASSERT_TRUE(RunUntil([&] {
    return presenter->linkState() == LinkState::Connected && !presenter->CommandRunning();
  }));

  // Enter in an edit does not end the run; in the chip list's field it takes the typed model.
  PressKey(Control(kIdImageLength), VK_RETURN);
  const HWND chipField = GetWindow(Control(kIdChipModel), GW_CHILD);
  // Tab from the chip's field goes on to Download, never to Exit.
  PressKey(chipField, VK_TAB);
  ASSERT_TRUE(RunUntil([&] { return GetFocus() != chipField; }, 5s));
  EXPECT_EQ(GetFocus(), Control(kIdDownload));
  ASSERT_NE(chipField, nullptr);
  SetWindowTextW(Control(kIdChipModel), L"C8051F330");
  PressKey(chipField, VK_RETURN);
  ASSERT_TRUE(
      RunUntil([&] { return SendMessageW(Control(kIdChipModel), CB_GETCURSEL, 0, 0) >= 0; }, 5s));
  EXPECT_EQ(SendMessageW(Control(kIdChipModel), CB_GETCURSEL, 0, 0),
            *image::ChipModelTable::IndexOf("C8051F330"));
  EXPECT_FALSE(view->Ended());

  // F1 opens the About box.
  PressKey(Control(kIdExit), VK_F1);
  ASSERT_TRUE(RunUntil([&] { return !boxes->boxes.empty(); }, 5s));
  EXPECT_EQ(Narrow(boxes->boxes[0].caption), "About Tessaline");
  EXPECT_NE(boxes->boxes[0].text.find(u"Tessaline Version 1.0"), std::u16string::npos);
  EXPECT_TRUE(boxes->boxes[0].icon);

  // Escape ends the run.
  PressKey(Control(kIdExit), VK_ESCAPE);
  ASSERT_TRUE(RunUntil([&] { return view->Ended(); }, 5s));
  EXPECT_EQ(view->endCode(), 2);
}

// A length that is not a number: the warning, the focus on the field with its text selected, and
// nothing sent.
TEST_F(WindowTest, AFieldThatIsNoNumberStopsTheDownload) {
  Open();
  PlugIn();
  ASSERT_NO_FATAL_FAILURE(ConnectLink());
  Browse(1000);
  ChooseChip("C8051F320");
  testing::Type(Control(kIdImageLength), u"abc");
  Click(Control(kIdDownload));
  ASSERT_EQ(boxes->boxes.size(), 1u);
  EXPECT_EQ(Narrow(boxes->boxes[0].text), Narrow(Zh(MsgId::EnterUnsigned)));
  EXPECT_TRUE(boxes->boxes[0].icon);
  EXPECT_EQ(GetFocus(), Control(kIdImageLength));
  DWORD from = 1, to = 0;
  SendMessageW(Control(kIdImageLength), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
               reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 3u);
  EXPECT_FALSE(presenter->CommandRunning());
  EXPECT_EQ(sim.ReceivedBy(path).begins, 0u);
}

// A file name beyond ASCII is shown and loaded as it is named, whatever the code page of the C
// runtime (the window's tests run with a Western one).
TEST_F(WindowTest, AFileNamedInChinese) {
  Open();
  const std::filesystem::path file = dir.path() / std::filesystem::path(u8"固件.hex");
  const std::filesystem::path made = tessaline::testing::WriteBankSet(dir, "img", 3000);
  ASSERT_TRUE(CopyFileW(made.wstring().c_str(), file.wstring().c_str(), TRUE));
  files.push_back(file);
  Click(Control(kIdBrowse));
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_EQ(TextOf(kIdImageLength), u"3000");
  const std::u16string shown = TextOf(kIdHexPath);
  EXPECT_EQ(shown.substr(shown.size() - 6), u"固件.hex") << Narrow(shown);
}

TEST_F(WindowTest, TheEnglishWindowAndAProgrammerAttachedBeforeItOpened) {
  path = sim.Plug();
  Open(Language::English);
  ASSERT_TRUE(RunUntil([&] { return presenter->linkState() == LinkState::Open; }));
  EXPECT_EQ(TextOf(kIdConnect), u"Connect");
  EXPECT_EQ(TextOf(kIdExit), u"Exit");
  ASSERT_NO_FATAL_FAILURE(Click(Control(kIdConnect)));
  ASSERT_TRUE(RunUntil([&] { return !presenter->CommandRunning(); }));
  EXPECT_EQ(TextOf(kIdConnect), u"Close");
  sim.Unplug(path);
  ASSERT_TRUE(RunUntil([&] { return !boxes->boxes.empty(); }));
  EXPECT_EQ(Narrow(boxes->boxes[0].text), Narrow(Text(MsgId::Disconnected, Language::English)));
  Click(Control(kIdRefresh));
  ASSERT_EQ(boxes->boxes.size(), 2u);
  EXPECT_EQ(Narrow(boxes->boxes[1].text), "No offline programmer found.");
}

}  // namespace
}  // namespace tessaline::win32
