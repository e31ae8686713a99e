// The production station's window logic over a fake view and simulated programmers: locking the
// image and the chip, the slots' states and colours (present before the lock, loading, loaded,
// failed until unplugged), the warning sound, the counters, unlocking, the log, and the way out.
// No display and no Qt.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "image/chip_model_table.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "sim/sim_backend.h"
#include "station/station_lock.h"
#include "tests/hex_fixture.h"
#include "tests/platform.h"
#include "tests/presenter/fake_view.h"
#include "tests/presenter/presenter_rig.h"
#include "tests/presenter/station_rig.h"

namespace tessaline::presenter {
namespace {

using namespace std::chrono_literals;
using link::sim::Fault;
using testing::FakeView;
using testing::Records;
using testing::Row;
using testing::StationRig;
using testing::TempDir;

TEST(StationWindow, LocksAGoodImageAndAChipThenRowsTurnGreenOrRed) {
  StationRig rig;
  FakeView& view = rig.view;
  EXPECT_FALSE(view.IsEnabled(kIdStationLock)) << "nothing to lock yet";

  rig.Browse(rig.dir.Write("bad.hex", ":0400000001020304F0\r\n"));
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text.rfind(u"打开的HEX文件有错误！！\n", 0), 0u);
  EXPECT_FALSE(view.IsEnabled(kIdStationLock));

  rig.Browse(testing::WriteBankSet(rig.dir, "fw", 2000));
  EXPECT_EQ(view.GetText(kIdStationLength), u"2000  (0x007D0)");
  EXPECT_TRUE(view.IsEnabled(kIdStationLock));
  ASSERT_TRUE(view.Click(kIdStationLock));
  EXPECT_EQ(view.messages.back().text, u"请选择芯片型号!!");
  EXPECT_FALSE(rig.p().locked());

  rig.ChooseChip("C8051F320");
  ASSERT_TRUE(view.Click(kIdStationLock));
  ASSERT_TRUE(rig.p().locked());
  EXPECT_FALSE(view.IsEnabled(kIdStationBrowse));
  EXPECT_FALSE(view.IsEnabled(kIdStationChip));
  EXPECT_EQ(view.GetText(kIdStationLock), u"解锁(&U)");

  rig.sim.Plug();
  link::sim::Options unplugged;
  Fault unplug;
  unplug.kind = Fault::Kind::Unplug;
  unplug.step = 4;  // block 2
  unplugged.faults.push_back(unplug);
  rig.sim.Plug(unplugged);
  ASSERT_TRUE(
      view.WaitFor([&] { return rig.p().counters().loaded + rig.p().counters().failed == 2; }));
  EXPECT_EQ(rig.State(0), u"下载完成");
  EXPECT_EQ(rig.ShadeOf(0), Shade::Loaded);
  // It pulled itself out: its slot is empty again, and tells which programmer it held and how
  // its unit ended.
  EXPECT_TRUE(view.WaitFor([&] {
    return view.GetText(Row(1, SlotPart::Path)) ==
           u"sim:1  SIM1001（已拔出）：失败：被拔出（第 2/4 块）";
  }));
  EXPECT_EQ(rig.ShadeOf(1), Shade::Empty);
  EXPECT_EQ(rig.State(1), u"等待编程器");
  EXPECT_EQ(view.GetText(Row(0, SlotPart::Programmer)), u"SIM1000");
  EXPECT_EQ(view.GetText(Row(0, SlotPart::Path)), u"sim:0");
  EXPECT_EQ(view.GetText(kIdStationCounters), u"已下载 1　失败 1");
  EXPECT_EQ(view.GetText(kIdStationFailedBy), u"被拔出 1");
  EXPECT_TRUE(view.messages.size() == 2) << "no message box per unit";

  const auto records = Records(rig.p().logPath());
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) {
    if (r["outcome"] == "device-gone") {
      EXPECT_EQ(r["message"], "被拔出（第 2/4 块）");
    }
  }
}

TEST(StationWindow, UnlockingAsksFirstAndStopsTheStation) {
  StationRig rig(Language::English);
  rig.LockGoodImage();
  EXPECT_EQ(rig.view.GetText(kIdStationLock), u"&Unlock");

  rig.view.askAnswers = {false};
  ASSERT_TRUE(rig.view.Click(kIdStationLock));
  ASSERT_EQ(rig.view.questions.size(), 1u);
  EXPECT_EQ(rig.view.questions[0].rfind(u"Unlocking lets you change the file", 0), 0u);
  EXPECT_TRUE(rig.p().locked()) << "kept locked";

  rig.view.askAnswers = {true};
  ASSERT_TRUE(rig.view.Click(kIdStationLock));
  // Lock is disabled while it stops, and the focus is where a stray key does nothing: not on
  // the sound's check box, which a Space would turn off.
  EXPECT_EQ(rig.view.focus, kIdStationFile);
  rig.view.focus = 0;
  ASSERT_TRUE(rig.view.WaitFor([&] { return !rig.p().locked(); }));
  EXPECT_EQ(rig.view.focus, kIdStationFile);
  EXPECT_TRUE(rig.view.IsEnabled(kIdStationBrowse));
  EXPECT_TRUE(rig.view.IsEnabled(kIdStationChip));
  EXPECT_EQ(rig.view.GetText(kIdStationLock), u"&Lock and start");

  // Unlocked, the station loads nothing; the programmer shows as waiting for the lock.
  const std::string path = rig.sim.Plug();
  EXPECT_TRUE(rig.view.WaitFor([&] { return rig.State(0) == u"plugged in, awaits the lock"; }));
  rig.view.WaitFor([] { return false; }, 100ms);
  EXPECT_EQ(rig.sim.ReceivedBy(path).connects, 0u);
}

TEST(StationWindow, ALogThatCannotBeOpenedKeepsItUnlocked) {
  FakeView view;
  link::sim::SimBackend sim;
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  StationPresenter p(view, sim, {Language::English, 3s, dir.path() / "folder"});
  view.files.push_back(testing::WriteBankSet(dir, "fw", 100));
  view.Click(kIdStationBrowse);
  view.ChooseItem(kIdStationChip, 0);
  view.Click(kIdStationLock);
  EXPECT_FALSE(p.locked());
  ASSERT_FALSE(view.messages.empty());
  EXPECT_EQ(ToUtf8(view.messages.back().text).rfind("Cannot open the log file", 0), 0u)
      << ToUtf8(view.messages.back().text);
}

#ifndef _WIN32
// Without HOME there is no default log: the window says to name one and stays unlocked, and
// writes nothing into the current folder.
TEST(StationWindow, WithoutAHomeFolderTheDefaultLogIsRefused) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  FakeView view;
  link::sim::SimBackend sim;
  TempDir dir;
  {
    StationPresenter p(view, sim, {Language::English, 3s, {}});
    view.files.push_back(testing::WriteBankSet(dir, "fw", 100));
    view.Click(kIdStationBrowse);
    view.ChooseItem(kIdStationChip, 0);
    view.Click(kIdStationLock);
    EXPECT_FALSE(p.locked());
  }
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  if (!data.empty()) ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ASSERT_FALSE(view.messages.empty());
  EXPECT_NE(ToUtf8(view.messages.back().text).find("name the log with --log FILE"),
            std::string::npos)
      << ToUtf8(view.messages.back().text);
  EXPECT_FALSE(std::filesystem::exists("units.jsonl"));
}
#endif
// Another station holds the line (here in this process, through a lock of the test's own): the
// window says which in its words and stays unlocked; once that one ends, it locks.
TEST(StationWindow, OneStationPerPcItRefusesToLockBesideAnother) {
  TempDir lockDir;
  testing::SetEnvironment("TESSALINE_LINE_LOCK", lockDir.path().string().c_str());
  auto other = station::LineLock::Take(station::LineRole::Station, "tessaline-cli station", true);
  ASSERT_TRUE(other.taken());
  StationRig rig;
  rig.Browse(testing::WriteBankSet(rig.dir, "fw", 2000));
  rig.ChooseChip("C8051F320");
  ASSERT_TRUE(rig.view.Click(kIdStationLock));
  EXPECT_FALSE(rig.p().locked());
  ASSERT_FALSE(rig.view.messages.empty());
  const std::string said = ToUtf8(rig.view.messages.back().text);
  EXPECT_EQ(said.rfind("另一个工位正在本机运行（进程 " + std::to_string(testing::ProcessId()) +
                           "，tessaline-cli station，",
                       0),
            0u)
      << said;
  EXPECT_FALSE(std::filesystem::exists(rig.p().logPath())) << "a refused lock opened the log";

  other.lock.reset();
  ASSERT_TRUE(rig.view.Click(kIdStationLock));
  EXPECT_TRUE(rig.p().locked());
  // While it runs, it holds the line against the next.
  EXPECT_EQ(station::LineLock::Take(station::LineRole::Gang, "", true).refusal,
            station::LineRefusal::Station);
  rig.presenter.reset();
  EXPECT_TRUE(station::LineLock::Take(station::LineRole::Station, "", true).taken());
  testing::SetEnvironment("TESSALINE_LINE_LOCK", nullptr);
}

// No programmer plugged in is out of sight: beyond the 16 tiles, before the lock and while the
// station runs, a line names those that wait for a free slot, and those another program holds.
TEST(StationWindow, ProgrammersWithoutASlotAreNamed) {
  StationRig rig;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kStationSlotRows; ++i) paths.push_back(rig.sim.Plug());
  link::sim::Options slow;  // the one that waits loads slowly enough to be seen loading
  slow.reportDelay = 20ms;
  paths.push_back(rig.sim.Plug(slow));
  EXPECT_TRUE(rig.view.WaitFor(
      [&] { return rig.view.GetText(kIdStationWaiting) == u"等待空闲位置（1 台）：SIM1016"; }));

  rig.LockGoodImage();
  ASSERT_TRUE(rig.view.WaitFor([&] { return rig.p().counters().loaded == kStationSlotRows; }));
  EXPECT_TRUE(rig.view.WaitFor(
      [&] { return rig.view.GetText(kIdStationWaiting) == u"等待空闲位置（1 台）：SIM1016"; }));
  link::sim::Options held;
  held.heldElsewhere = true;
  held.serial = "HELD1";
  rig.sim.Plug(held);
  EXPECT_TRUE(rig.view.WaitFor([&] {
    return rig.view.GetText(kIdStationWaiting) ==
           u"等待空闲位置（1 台）：SIM1016    被另一个程序占用（1 台）：HELD1";
  }));
  // A slot frees: the waiting one takes it at once, and the tile tells how the unit taken out of
  // it ended while the new one is in it; the held one is no failure.
  rig.sim.Unplug(paths[3]);
  ASSERT_TRUE(rig.view.WaitFor([&] { return rig.ShadeOf(3) == Shade::Loading; }));
  EXPECT_EQ(rig.view.GetText(Row(3, SlotPart::Programmer)), u"SIM1016");
  EXPECT_EQ(rig.view.GetText(Row(3, SlotPart::Path)), u"上一台 SIM1003：下载完成");
  ASSERT_TRUE(rig.view.WaitFor([&] { return rig.p().counters().loaded == kStationSlotRows + 1; }));
  EXPECT_TRUE(rig.view.WaitFor([&] { return rig.ShadeOf(3) == Shade::Loaded; }));
  EXPECT_EQ(rig.view.GetText(Row(3, SlotPart::Path)), u"上一台 SIM1003：下载完成");
  rig.sim.Unplug(paths[16]);
  EXPECT_TRUE(rig.view.WaitFor([&] {
    return rig.view.GetText(Row(3, SlotPart::Path)) == u"sim:16  SIM1016（已拔出）：下载完成";
  }));
  EXPECT_TRUE(rig.view.WaitFor(
      [&] { return rig.view.GetText(kIdStationWaiting) == u"被另一个程序占用（1 台）：HELD1"; }));
  EXPECT_EQ(rig.p().counters().failed, 0u);
}

TEST(StationWindow, ClosingWhileUnitsLoadAsksThenStopsThemAndEnds) {
  StationRig rig;
  rig.LockGoodImage();
  link::sim::Options slow;
  slow.reportDelay = 50ms;
  const std::string path = rig.sim.Plug(slow);
  ASSERT_TRUE(rig.view.WaitFor([&] { return rig.State(0).rfind(u"正在下载", 0) == 0; }));

  rig.view.PressEscape();
  EXPECT_FALSE(rig.view.endCode) << "Escape does not end a running station";
  rig.view.stopAnswers = {false};
  rig.view.PressCloseBox();
  EXPECT_FALSE(rig.view.endCode);
  rig.view.stopAnswers = {true};
  rig.view.PressCloseBox();
  ASSERT_TRUE(rig.view.WaitFor([&] { return rig.view.endCode.has_value(); }));
  EXPECT_EQ(*rig.view.endCode, 2);
  const auto records = Records(rig.p().logPath());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["outcome"], "cancelled");
  EXPECT_EQ(rig.sim.ReceivedBy(path).closes, 1u);
  EXPECT_EQ(rig.view.beeps, 0) << "a unit the operator stopped is no failure to sound";
}

// The question asks about the units loading: when they end before the operator answers, it goes,
// as if answered to go on, and the station runs on.
TEST(StationWindow, TheStopQuestionGoesWhenTheLoadsEnd) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "would have stopped" : "would have gone on");
    StationRig rig;
    rig.LockGoodImage();
    link::sim::Options slow;
    slow.reportDelay = 10ms;
    const std::string path = rig.sim.Plug(slow);
    ASSERT_TRUE(rig.view.WaitFor([&] { return rig.State(0).rfind(u"正在下载", 0) == 0; }));
    rig.view.stopAnswers = {stop};
    rig.view.onAsk = [&] {
      EXPECT_TRUE(rig.view.WaitFor([&] { return rig.p().counters().loaded == 1; }));
      rig.view.WaitFor([] { return false; }, 50ms);
    };
    rig.view.PressCloseBox();
    EXPECT_EQ(rig.view.questionsClosed, 1);
    EXPECT_FALSE(rig.view.endCode);
    EXPECT_TRUE(rig.p().locked());
    EXPECT_EQ(rig.State(0), u"下载完成");
    // Nothing loads now: the close box ends the window without asking again.
    rig.view.onAsk = nullptr;
    rig.view.PressCloseBox();
    ASSERT_TRUE(rig.view.WaitFor([&] { return rig.view.endCode.has_value(); }));
    EXPECT_EQ(rig.view.questions.size(), 1u);
    EXPECT_EQ(rig.sim.ReceivedBy(path).closes, 1u);
  }
}

// A slot through its life: the programmer plugged in before the lock shows as present, loads once
// locked, and stays green, or red with its reason, until it is taken out.
TEST(StationWindow, ASlotShowsPresentLoadingThenLoadedOrFailedUntilUnplugged) {
  StationRig rig(Language::Chinese, 300ms);
  FakeView& view = rig.view;
  EXPECT_EQ(rig.ShadeOf(0), Shade::Empty);
  EXPECT_EQ(rig.State(0), u"等待编程器");

  link::sim::Options slow;
  slow.reportDelay = 20ms;
  const std::string good = rig.sim.Plug(slow);
  link::sim::Options silent;
  Fault noAnswer;
  noAnswer.kind = Fault::Kind::NoAnswer;
  noAnswer.step = 4;  // block 2
  silent.faults.push_back(noAnswer);
  const std::string bad = rig.sim.Plug(silent);
  const std::string leaves = rig.sim.Plug();
  ASSERT_TRUE(view.WaitFor([&] { return rig.ShadeOf(2) == Shade::Present; }));
  for (std::size_t slot : {0u, 1u, 2u}) {
    EXPECT_EQ(rig.State(slot), u"已插入，等待锁定");
    EXPECT_EQ(rig.ShadeOf(slot), Shade::Present);
  }
  EXPECT_EQ(view.GetText(Row(1, SlotPart::Programmer)), u"SIM1001");
  // Taken out before the lock: the slot is empty again.
  rig.sim.Unplug(leaves);
  ASSERT_TRUE(view.WaitFor([&] { return rig.ShadeOf(2) == Shade::Empty; }));
  EXPECT_EQ(rig.sim.ReceivedBy(good).connects, 0u) << "nothing loads before the lock";

  rig.LockGoodImage();
  ASSERT_TRUE(view.WaitFor([&] { return rig.ShadeOf(0) == Shade::Loading; }));
  EXPECT_EQ(rig.State(0).rfind(u"正在", 0), 0u) << ToUtf8(rig.State(0));
  ASSERT_TRUE(view.WaitFor(
      [&] { return rig.ShadeOf(0) == Shade::Loaded && rig.ShadeOf(1) == Shade::Failed; }));
  EXPECT_EQ(rig.State(0), u"下载完成");
  EXPECT_EQ(rig.State(1), u"失败：没有应答（第 2/4 块）");
  EXPECT_EQ(view.beeps, 1) << "one sound, for the failure";

  // Both stay as they ended while plugged in.
  view.WaitFor([] { return false; }, 200ms);
  EXPECT_EQ(rig.ShadeOf(0), Shade::Loaded);
  EXPECT_EQ(rig.ShadeOf(1), Shade::Failed);
  EXPECT_EQ(rig.State(1), u"失败：没有应答（第 2/4 块）");
  rig.sim.Unplug(bad);
  ASSERT_TRUE(view.WaitFor([&] { return rig.ShadeOf(1) == Shade::Empty; }));
  EXPECT_EQ(rig.ShadeOf(0), Shade::Loaded);
  rig.sim.Unplug(good);
  ASSERT_TRUE(view.WaitFor([&] { return rig.ShadeOf(0) == Shade::Empty; }));
  EXPECT_EQ(view.beeps, 1);
}

// A programmer that answers the connect command with 0x55 instead of 0xAA refused it: its tile
// and record say what it answered, not that it did not answer.
TEST(StationWindow, AnAnswerOtherThanTheAcknowledgementIsToldAsWhatItWas) {
  protocol::StepFailure refused{.step = protocol::SessionStep::Connect,
                                .failure = Failure::Timeout};
  refused.lastOtherStatus = 0x55;
  protocol::StepFailure silent{.step = protocol::SessionStep::Connect, .failure = Failure::Timeout};
  const protocol::StepFailure atBlock{
      .step = protocol::SessionStep::Block, .failure = Failure::Timeout, .block = 12, .blocks = 16};
  struct Case {
    Language language;
    protocol::StepFailure at;
    std::u16string words;  // the record's
    std::u16string tile;   // the tile's: two lines of its type in English too
  };
  const Case cases[] = {
      {Language::Chinese, refused, u"应答 0x55（连接命令）", u"失败：应答 0x55（连接命令）"},
      {Language::English, refused, u"answered 0x55 (the connect command)",
       u"failed: answer 0x55, connect"},
      {Language::English, silent, u"no answer (the connect command)",
       u"failed: no answer, connect"},
      {Language::Chinese, atBlock, u"没有应答（第 12/16 块）", u"失败：没有应答（第 12/16 块）"},
      {Language::English, atBlock, u"no answer (block 12 of 16)", u"failed: no answer, 12/16"},
  };
  for (const Case& c : cases) {
    const Catalogue texts(c.language);
    EXPECT_EQ(StationPresenter::FailureWords(texts, Failure::Timeout, c.at), c.words);
    EXPECT_EQ(StationPresenter::TileFailure(texts, Failure::Timeout, c.at), c.tile);
  }
}

// The sound is asked for on a failure only, and not once the option or the check box turned it
// off.
TEST(StationWindow, AFailureSoundsUnlessTurnedOff) {
  struct Case {
    const char* name;
    bool option;
    bool untick;  // the operator clears the check box before the lock
    int beeps;
  };
  for (const Case& c : {Case{"on", true, false, 1}, Case{"option off", false, false, 0},
                        Case{"check box off", true, true, 0}}) {
    SCOPED_TRACE(c.name);
    StationRig rig(Language::English, 200ms, c.option);
    EXPECT_EQ(rig.view.GetCheck(kIdStationSound), c.option);
    if (c.untick) {
      rig.view.SetCheck(kIdStationSound, false);
      ASSERT_TRUE(rig.view.Click(kIdStationSound));
    }
    EXPECT_EQ(rig.p().soundOnFailure(), c.option && !c.untick);
    rig.LockGoodImage();
    rig.sim.Plug();
    link::sim::Options silent;
    Fault noAnswer;
    noAnswer.kind = Fault::Kind::NoAnswer;
    noAnswer.step = 0;
    silent.faults.push_back(noAnswer);
    rig.sim.Plug(silent);
    rig.sim.Plug();
    ASSERT_TRUE(rig.view.WaitFor(
        [&] { return rig.p().counters().loaded == 2 && rig.p().counters().failed == 1; }));
    rig.view.Pump();
    EXPECT_EQ(rig.view.beeps, c.beeps);
  }
}

// The main window leads to the station's window through its context menu, letting its own
// programmer go first.
TEST(StationWindow, TheMainWindowsMenuLeadsToIt) {
  testing::PresenterRig rig;
  rig.PlugIn();
  rig.view.events().OnSysCommand(kIdmStationWindow);
  ASSERT_TRUE(rig.view.endCode);
  EXPECT_EQ(*rig.view.endCode, kEndForStation);
  EXPECT_EQ(rig.p().programmer(), nullptr);
}

}  // namespace
}  // namespace tessaline::presenter

namespace tessaline::presenter {
namespace {

bool Overlap(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool Inside(const PixelRect& a, const PixelRect& outer) {
  return a.x >= outer.x && a.y >= outer.y && a.x + a.w <= outer.x + outer.w &&
         a.y + a.h <= outer.y + outer.h;
}

// A face drawn as the window's Song face is on Linux (AR PL UMing): capitals and digits 0.68 of
// the size, ideographs 0.91, a line 1.06; Latin half as wide as the size, Chinese as wide.
class SongFace final : public TypeMeasure {
 public:
  explicit SongFace(Language language) : language_(language) {}
  Language language() const override { return language_; }
  int NormalPx() const override { return 12; }
  GlyphHeights Glyphs(int px, bool) const override {
    return {px * 68 / 100, px * 69 / 100, px * 91 / 100, px * 49 / 100};
  }
  int LineHeight(int px, bool) const override { return px * 106 / 100 + 1; }
  int TextWidth(std::u16string_view text, int px, bool) const override {
    int w = 0;
    for (const char16_t c : text) w += c < 0x2000 ? px / 2 : px;
    return w;
  }
  // Broken after a space (which may run past the end, as Qt lets it), or anywhere between
  // Chinese characters.
  int WrappedLines(std::u16string_view text, int width, int px, bool bold) const override {
    int lines = 1, used = 0;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = at + 1;
      if (text[at] < 0x2E80) {
        while (end < text.size() && text[end] < 0x2E80 && text[end - 1] != u' ') ++end;
      }
      const std::u16string_view piece = text.substr(at, end - at);
      const int w = TextWidth(piece, px, bold);
      const int inked = piece.back() == u' ' ? w - px / 2 : w;
      if (used > 0 && used + inked > width) {
        ++lines;
        used = 0;
      }
      used += w;
      at = end;
    }
    return lines;
  }

 private:
  Language language_;
};

// The one layout both views use: at every size from the smallest it allows to a large monitor,
// the controls lie inside the window and overlap nothing but the frame or tile they lie on; the
// type reaches its goals maximized on a 1366 x 768 laptop and shrinks, never below the window's
// own font, on smaller screens.
TEST(StationLayout, FitsEverySizeAndReachesItsTypeOnALaptop) {
  struct Case {
    int w, h;
    bool laptop;
  };
  for (const Language language : {Language::Chinese, Language::English}) {
    const SongFace face(language);
    for (const Case& c : {Case{1366, 749, true}, Case{1366, 741, true}, Case{1920, 1040, true},
                          Case{1366, 700, false}, Case{1024, 560, false}, Case{800, 560, false},
                          Case{640, 440, false}}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) +
                   (language == Language::English ? " en" : " zh"));
      const Placement p = StationLayout(c.w, c.h, face);
      // It opens and shrinks to fit an 800 x 600 screen under a title bar and a task bar.
      EXPECT_LE(p.minWidth, 780);
      EXPECT_LE(p.minHeight, 520);
      std::vector<const PlacedControl*> containers, others;
      for (const PlacedControl& placed : p.controls) {
        const PixelRect& r = placed.rect;
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= c.w && r.y + r.h <= c.h && r.w > 0 &&
                    r.h > 0)
            << placed.id;
        const bool tile =
            placed.id >= kIdStationSlots &&
            (placed.id - kIdStationSlots) % kSlotParts == static_cast<int>(SlotPart::Tile);
        (tile || placed.id == kIdStationImageFrame ? containers : others).push_back(&placed);
      }
      for (std::size_t i = 0; i < others.size(); ++i) {
        for (std::size_t j = i + 1; j < others.size(); ++j) {
          EXPECT_FALSE(Overlap(others[i]->rect, others[j]->rect))
              << others[i]->id << " and " << others[j]->id;
        }
        for (const PlacedControl* box : containers) {
          EXPECT_TRUE(!Overlap(others[i]->rect, box->rect) || Inside(others[i]->rect, box->rect))
              << others[i]->id << " across " << box->id;
        }
      }
      for (std::size_t i = 0; i < containers.size(); ++i) {
        for (std::size_t j = i + 1; j < containers.size(); ++j) {
          EXPECT_FALSE(Overlap(containers[i]->rect, containers[j]->rect));
        }
      }
      for (std::size_t slot = 0; slot < kStationSlotRows; ++slot) {
        const PixelRect t = p.Find(SlotControlId(slot, SlotPart::Tile))->rect;
        for (SlotPart part : {SlotPart::Number, SlotPart::Programmer, SlotPart::Path,
                              SlotPart::State, SlotPart::Progress}) {
          EXPECT_TRUE(Inside(p.Find(SlotControlId(slot, part))->rect, t)) << slot;
        }
      }
      // The tiles fill the width.
      const PixelRect last = p.Find(SlotControlId(15, SlotPart::Tile))->rect;
      EXPECT_GT(last.x + last.w, c.w - 20);
      EXPECT_EQ(p.Find(kIdStationChip)->font, p.Find(kIdStationFile)->font);
      EXPECT_EQ(p.Find(SlotControlId(0, SlotPart::State))->font, FontRole::Slot);
      EXPECT_EQ(p.Find(kIdStationCounters)->font, FontRole::Counters);
      for (const int id :
           {kIdStationRecordsStatus, kIdStationNotice, kIdStationWaiting, kIdStationFailedBy}) {
        EXPECT_EQ(p.Find(id)->font, FontRole::Notice) << id;
      }
      for (const FontRole role :
           {FontRole::Large, FontRole::Slot, FontRole::Counters, FontRole::Notice}) {
        EXPECT_GE(p.FontPx(role), face.NormalPx());
      }
      const auto reading = [&](FontRole role) {
        return ReadingHeight(face.Glyphs(p.FontPx(role), IsBold(role)), language);
      };
      if (c.laptop) {
        EXPECT_EQ(StationTypeShare(c.w, c.h, face), 1000);
        EXPECT_GE(reading(FontRole::Slot), kStationTypeGoals.slot);
        EXPECT_GE(reading(FontRole::Counters), kStationTypeGoals.counters);
        EXPECT_GE(reading(FontRole::Notice), kStationTypeGoals.notice);
        // The records' settings wide enough to show what they hold: a data source's name or the
        // start of a connection string, a product's name.
        EXPECT_GE(p.Find(kIdStationRecords)->rect.w, 18 * face.NormalPx());
        EXPECT_GE(p.Find(kIdStationProduct)->rect.w, 9 * face.NormalPx());
      }
      // A serial and two lines of state fit each tile.
      const int line = face.LineHeight(p.FontPx(FontRole::Slot), true);
      EXPECT_GE(p.Find(SlotControlId(0, SlotPart::State))->rect.h, 2 * line - 2);
      EXPECT_GE(p.Find(SlotControlId(0, SlotPart::Programmer))->rect.w,
                face.TextWidth(u"SIM0000", p.FontPx(FontRole::Slot), true));
    }
  }
}

// Paths shortened in the middle of their folders, the longest first, their file names and the
// text around them whole; a text that fits, or has no folders to give, is left as it is.
TEST(StationLayout, PathsShortenInTheirFoldersKeepingTheirNames) {
  // A character a column; `columns` of them fit.
  const auto within = [](std::size_t columns) {
    return [columns](std::u16string_view text) { return text.size() <= columns; };
  };
  struct Case {
    std::u16string_view text;
    std::size_t columns;
    std::u16string_view shown;
  };
  const Case cases[] = {
      {u"日志：/tmp/firmware/units.jsonl", 40, u"日志：/tmp/firmware/units.jsonl"},
      {u"日志：/tmp/firmware/units.jsonl", 24, u"日志：/tmp…ware/units.jsonl"},
      {u"Log: C:\\Users\\op\\AppData\\Local\\tessaline\\units.jsonl", 30,
       u"Log: C:\\User…aline\\units.jsonl"},
      // Only the longer folders give way while that is enough; then both.
      {u"Log: /var/lib/tessaline/line7/units.jsonl    Trusted keys: /etc/k/keys.pem", 64,
       u"Log: /var/li…/line7/units.jsonl    Trusted keys: /etc/k/keys.pem"},
      {u"Log: /var/lib/tessaline/line7/units.jsonl    Trusted keys: /etc/k/keys.pem", 40,
       u"Log: /…/units.jsonl    Trusted keys: /…/keys.pem"},
      // Nothing to give: as it was (the view clips it).
      {u"Log: /units.jsonl", 5, u"Log: /units.jsonl"},
      {u"Log: /a/units.jsonl", 5, u"Log: /…/units.jsonl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(ShortenedPaths(c.text, within(c.columns))), ToUtf8(c.shown))
        << ToUtf8(c.text) << " in " << c.columns;
  }
}

// The size that reaches a reading height: the smallest, whatever the face's proportions.
TEST(StationLayout, PxForReadingHeightIsTheSmallestThatReaches) {
  const SongFace zh(Language::Chinese);
  for (const int goal : {8, 16, 26, 40}) {
    const int px = PxForReadingHeight(zh, goal, true);
    EXPECT_GE(ReadingHeight(zh.Glyphs(px, true), Language::Chinese), goal) << goal;
    EXPECT_LT(ReadingHeight(zh.Glyphs(px - 1, true), Language::Chinese), goal) << goal;
  }
  // In Chinese the ideographs count too: a face with short ones needs a larger size.
  GlyphHeights g{20, 20, 18, 10};
  EXPECT_EQ(ReadingHeight(g, Language::English), 20);
  EXPECT_EQ(ReadingHeight(g, Language::Chinese), 18);
}

TEST(Contrast, RatioOfKnownPairs) {
  EXPECT_NEAR(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 0.01);
  EXPECT_NEAR(ContrastRatio({0xBE, 0xBE, 0xBE}, {0xEF, 0xEF, 0xEF}), 1.6, 0.05);  // greyed
  EXPECT_NEAR(ContrastRatio({0x77, 0x77, 0x77}, {0xFF, 0xFF, 0xFF}), 4.48, 0.02);
}

}  // namespace
}  // namespace tessaline::presenter
