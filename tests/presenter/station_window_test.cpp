// The production station's window logic over a fake view and simulated programmers: locking the
// image and the chip, rows that turn green or red, the counters, unlocking, the log, and the way
// out. No display and no Qt.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "image/chip_model_table.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "sim/sim_backend.h"
#include "tests/hex_fixture.h"
#include "tests/presenter/fake_view.h"
#include "tests/presenter/presenter_rig.h"

namespace tessaline::presenter {
namespace {

using namespace std::chrono_literals;
using link::sim::Fault;
using testing::FakeView;
using testing::TempDir;

int Row(std::size_t slot, SlotPart part) { return SlotControlId(slot, part); }

std::vector<nlohmann::json> Records(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

struct StationRig {
  explicit StationRig(Language language = Language::Chinese) {
    presenter = std::make_unique<StationPresenter>(
        view, sim, StationPresenterOptions{language, 3s, dir.path() / "units.jsonl"});
  }
  ~StationRig() { presenter.reset(); }

  StationPresenter& p() { return *presenter; }
  void Browse(const std::filesystem::path& file) {
    view.files.push_back(file);
    view.Click(kIdStationBrowse);
  }
  void ChooseChip(std::string_view model) {
    view.ChooseItem(kIdStationChip, *image::ChipModelTable::IndexOf(model));
  }
  // A good image of 2000 bytes (4 blocks) for a C8051F320, locked.
  void LockGoodImage() {
    Browse(testing::WriteBankSet(dir, "fw", 2000));
    ChooseChip("C8051F320");
    ASSERT_TRUE(view.Click(kIdStationLock));
    ASSERT_TRUE(p().locked());
  }
  std::u16string State(std::size_t slot) { return view.GetText(Row(slot, SlotPart::State)); }

  link::sim::SimBackend sim;
  FakeView view;
  TempDir dir;
  std::unique_ptr<StationPresenter> presenter;
};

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
  EXPECT_EQ(view.GetText(kIdStationLock), u"解锁");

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
  EXPECT_EQ(view.tones[Row(0, SlotPart::State)], Tone::Good);
  EXPECT_EQ(rig.State(1), u"失败：被拔出（第 2/4 块）");
  EXPECT_EQ(view.tones[Row(1, SlotPart::State)], Tone::Bad);
  // It pulled itself out: its row still tells what happened.
  EXPECT_TRUE(view.WaitFor(
      [&] { return view.GetText(Row(1, SlotPart::Programmer)) == u"sim:1  SIM1001（已拔出）"; }));
  EXPECT_EQ(view.GetText(Row(0, SlotPart::Programmer)), u"sim:0  SIM1000");
  EXPECT_EQ(view.GetText(kIdStationCounters), u"已下载 1　失败 1（被拔出 1）");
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
  EXPECT_EQ(rig.view.GetText(kIdStationLock), u"Unlock");

  rig.view.askAnswers = {false};
  ASSERT_TRUE(rig.view.Click(kIdStationLock));
  ASSERT_EQ(rig.view.questions.size(), 1u);
  EXPECT_EQ(rig.view.questions[0].rfind(u"Unlocking lets you change the file", 0), 0u);
  EXPECT_TRUE(rig.p().locked()) << "kept locked";

  rig.view.askAnswers = {true};
  ASSERT_TRUE(rig.view.Click(kIdStationLock));
  ASSERT_TRUE(rig.view.WaitFor([&] { return !rig.p().locked(); }));
  EXPECT_TRUE(rig.view.IsEnabled(kIdStationBrowse));
  EXPECT_TRUE(rig.view.IsEnabled(kIdStationChip));
  EXPECT_EQ(rig.view.GetText(kIdStationLock), u"Lock and start");

  // Unlocked, the station loads nothing.
  const std::string path = rig.sim.Plug();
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
