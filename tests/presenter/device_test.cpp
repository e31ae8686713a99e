// Finding the programmer: Refresh, hotplug arrivals and removals, a programmer attached before
// the window opened, and what each leaves enabled.

#include <gtest/gtest.h>

#include "tests/presenter/presenter_rig.h"

namespace tessaline::presenter {
namespace {

using testing::PresenterRig;

TEST(Device, RefreshSaysWhyNoProgrammerWasOpened) {
  struct Case {
    int programmers;
    bool accessible;
    bool heldElsewhere;
    std::u16string message;
  };
  const Case cases[] = {
      {0, true, false, u"没有发现脱机编程器."},
      {2, true, false, u"发现多个脱机编程器，请只连接一个。"},
      {1, false, false, u"无法连接脱机编程器.\n没有访问该设备的权限："},
      {1, true, true, u"无法连接脱机编程器：另一个程序正在使用它。请关闭该程序后再试。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programmers);
    PresenterRig t;
    for (int i = 0; i < c.programmers; ++i) {
      link::sim::Options options;
      options.accessible = c.accessible;
      options.heldElsewhere = c.heldElsewhere;
      t.sim.Plug(options);
    }
    if (c.programmers > 0) {  // the arrivals try first
      ASSERT_TRUE(t.view.WaitFor([&] { return !t.view.messages.empty(); }));
    }
    t.view.messages.clear();
    t.view.Click(kIdRefresh);
    ASSERT_EQ(t.view.messages.size(), 1u);
    EXPECT_EQ(t.view.messages[0].text.substr(0, c.message.size()), c.message);
    EXPECT_EQ(t.p().linkState(), LinkState::Closed);
    EXPECT_TRUE(t.view.IsEnabled(kIdRefresh));
    EXPECT_FALSE(t.view.IsEnabled(kIdConnect));
  }
}

TEST(Device, ArrivalOpensAndRemovalClosesWithItsMessage) {
  PresenterRig t;
  // A keyboard coming and going while no programmer is there says nothing.
  t.sim.RaiseUnrelated(link::DeviceEventKind::Arrival);
  t.sim.RaiseUnrelated(link::DeviceEventKind::Removal);
  t.view.WaitFor([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(t.view.messages.empty());

  const std::string path = t.PlugIn();
  EXPECT_EQ(t.view.GetText(kIdDeviceName), u"QMV--RDWPN0001");
  EXPECT_TRUE(t.view.messages.empty());

  // Another HID device arriving while the programmer is open changes nothing.
  t.sim.RaiseUnrelated(link::DeviceEventKind::Arrival);
  t.view.WaitFor([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(t.view.messages.empty());

  t.sim.Unplug(path);
  ASSERT_TRUE(t.view.WaitFor([&] { return t.p().linkState() == LinkState::Closed; }));
  EXPECT_EQ(t.view.Texts(), std::vector<std::u16string>{u"脱机下载器已PC断开连接"});
  EXPECT_TRUE(t.view.GetText(kIdDeviceName).empty());

  // Plugged in again: opened again, with Connect ready to connect.
  t.PlugIn();
  EXPECT_EQ(t.view.GetText(kIdConnect), u"连接");
  EXPECT_TRUE(t.view.IsEnabled(kIdConnect));
}

// A programmer plugged in before the window opened is opened as its arrival would have been; the
// operator does not have to press Refresh.
TEST(Device, ProgrammerAttachedAtStartIsOpenedOnceTheWindowRuns) {
  link::sim::SimBackend sim;
  sim.Plug();
  testing::FakeView view;
  LoaderPresenter presenter(view, sim);
  EXPECT_EQ(presenter.linkState(), LinkState::Closed);  // not before the window runs
  view.Pump();
  EXPECT_EQ(presenter.linkState(), LinkState::Open);
  EXPECT_EQ(view.GetText(kIdDeviceName), u"QMV--RDWPN0001");
  EXPECT_FALSE(view.IsEnabled(kIdRefresh));
  EXPECT_TRUE(view.IsEnabled(kIdConnect));
  EXPECT_TRUE(view.messages.empty());

  // Two attached at start: the window says so, as on an arrival.
  link::sim::SimBackend two;
  two.Plug();
  two.Plug();
  testing::FakeView second;
  LoaderPresenter another(second, two);
  second.Pump();
  EXPECT_EQ(second.Texts(), std::vector<std::u16string>{u"发现多个脱机编程器，请只连接一个。"});
}

TEST(Device, OpeningKeepsTheShownLengthAndChecksumAndTheChipChoice) {
  PresenterRig t;
  t.BrowseImage(4);
  t.view.ChooseItem(kIdChipModel, 12);
  t.PlugIn();
  EXPECT_EQ(t.view.GetText(kIdImageLength), u"4");
  EXPECT_EQ(t.view.GetSelection(kIdChipModel), 12);
}

}  // namespace
}  // namespace tessaline::presenter
