// Finding the programmer: Refresh, hotplug arrivals and removals, and what each leaves enabled.

#include <gtest/gtest.h>

#include "app/dialog_template.h"
#include "link/sim_programmer.h"
#include "tests/app/window_harness.h"

namespace tessaline::app {
namespace {

using testing::RecordingPrompts;
using testing::TextOf;
using testing::WaitFor;

// The simulated backend raises arrivals and removals that the window handles later in its event
// loop. Tests therefore wait for the open state to change, or for a fixed time where nothing
// should happen.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { dialog = std::make_unique<LoaderDialog>(sim, prompts); }
  LoaderDialog& d() { return *dialog; }
  bool Open() const { return d_const().m_programmer != nullptr; }
  const LoaderDialog& d_const() const { return *dialog; }

  link::sim::SimBackend sim;
  RecordingPrompts prompts;
  std::unique_ptr<LoaderDialog> dialog;
};

TEST_F(DeviceTest, RefreshSaysWhyNoProgrammerWasOpened) {
  struct Case {
    int programmers;
    bool accessible;
    QString message;
  };
  const Case cases[] = {
      {0, true, QStringLiteral("没有发现脱机编程器.")},
      {2, true, QStringLiteral("发现多个脱机编程器，请只连接一个。")},
      {1, false, QStringLiteral("无法连接脱机编程器.")},
  };
  // Each case gets its own backend and window, so the single message counted below can only belong
  // to that case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programmers);
    link::sim::SimBackend backend;
    RecordingPrompts answers;
    LoaderDialog window(backend, answers);
    for (int i = 0; i < c.programmers; ++i) {
      link::sim::Options options;
      options.accessible = c.accessible;
      backend.Plug(options);
    }
    testing::Click(window, kIdRefresh);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_TRUE(answers.messages[0].text.startsWith(c.message));
    // With two programmers present neither is opened; the window does not pick one.
    EXPECT_EQ(window.m_programmer, nullptr);
    EXPECT_TRUE(window.Control(kIdRefresh)->isEnabled());
    EXPECT_FALSE(window.Control(kIdConnect)->isEnabled());
  }
}

TEST_F(DeviceTest, ArrivalOpensAndRemovalClosesWithItsMessage) {
  // A keyboard coming and going while no programmer is there says nothing.
  sim.RaiseUnrelated(link::DeviceEventKind::Arrival);
  sim.RaiseUnrelated(link::DeviceEventKind::Removal);
  // A fixed wait, because there is no state change to poll for when the expected outcome is
  // silence.
  QTest::qWait(50);
  EXPECT_TRUE(prompts.messages.empty());

  const std::string path = sim.Plug();
  ASSERT_TRUE(WaitFor([&] { return Open(); }));
  EXPECT_EQ(TextOf(d(), kIdDeviceName), QStringLiteral("QMV--RDWPN0001"));
  EXPECT_TRUE(prompts.messages.empty());

  // Another HID device arriving while the programmer is open changes nothing.
  sim.RaiseUnrelated(link::DeviceEventKind::Arrival);
  QTest::qWait(50);
  EXPECT_TRUE(prompts.messages.empty());

  sim.Unplug(path);
  ASSERT_TRUE(WaitFor([&] { return !Open(); }));
  // The list must match exactly, so this also proves that the unrelated events before it added no
  // message.
  EXPECT_EQ(prompts.Texts(), QStringList{QStringLiteral("脱机下载器已PC断开连接")});
  EXPECT_TRUE(TextOf(d(), kIdDeviceName).isEmpty());

  // Plugged in again: opened again, with Connect ready to connect.
  sim.Plug();
  // The same window opens the programmer again without a Refresh. Opening is not yet connecting,
  // so the caption must offer the connect command.
  ASSERT_TRUE(WaitFor([&] { return Open(); }));
  EXPECT_EQ(TextOf(d(), kIdConnect), QStringLiteral("连接"));
  EXPECT_TRUE(d().Control(kIdConnect)->isEnabled());
}

TEST_F(DeviceTest, OpeningKeepsTheShownLengthAndChecksumAndTheChipChoice) {
  d().m_nImageLength = 4;
  d().m_nImageChecksum = 77;
  // Pushes 4 and 77 into the edits. Both differ from the start value 0, so a reset on opening
  // would show.
  d().ExchangeData(ExchangeDirection::TowardControls);
  // Set after the exchange, which would otherwise write the member's -1 over it. Opening must
  // carry this choice over even though the test never stores it in the member.
  d().ControlAs<QComboBox>(kIdChipModel)->setCurrentIndex(12);
  sim.Plug();
  ASSERT_TRUE(WaitFor([&] { return Open(); }));
  EXPECT_EQ(TextOf(d(), kIdImageLength), QStringLiteral("4"));
  EXPECT_EQ(TextOf(d(), kIdImageChecksum), QStringLiteral("77"));
  EXPECT_EQ(d().ControlAs<QComboBox>(kIdChipModel)->currentIndex(), 12);
}

}  // namespace
}  // namespace tessaline::app
