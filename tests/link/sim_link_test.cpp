// The link against the simulated programmer: what an open programmer's waits make of the
// device's misbehaviour, and how hotplug events drive connecting and removal.

#include <gtest/gtest.h>

#include <future>

#include "link/discovery.h"
#include "sim/sim_backend.h"
#include "tests/programmer_fixture.h"

namespace tessaline::link {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::SimBackend;
using tessaline::testing::Bytes;
using tessaline::testing::DrainEvents;
using tessaline::testing::WithFaults;

// The connect command (step 0) goes through; the begin command (step 1) meets the fault.
TEST(SimProgrammer, WaitOutcomesForTheDevicesMisbehaviour) {
  using enum Fault::Kind;
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    std::chrono::milliseconds limit;
    AckOutcome outcome;
    std::optional<std::uint8_t> lastOther;
    std::chrono::milliseconds atLeast;
  };
  const Case cases[] = {
      {"answered", {}, 30s, AckOutcome::Acknowledged, {}, 0ms},
      {"stray reports with other ids first",
       Fault{StrayReports, 1, 0x55, true, 80ms},
       30s,
       AckOutcome::Acknowledged,
       {},
       80ms},
      {"refused, then accepted", Fault{Status, 1, 0x33, true, 20ms}, 30s, AckOutcome::Acknowledged,
       0x33, 0ms},
      {"refused for good", Fault{Status, 1, 0x33, false}, 300ms, AckOutcome::TimedOut, 0x33, 300ms},
      {"no answer", Fault{NoAnswer, 1}, 300ms, AckOutcome::TimedOut, {}, 300ms},
      {"answer longer than the read buffer",
       Fault{Oversized, 1},
       30s,
       AckOutcome::Acknowledged,
       {},
       0ms},
      {"unplugged", Fault{Unplug, 1}, 30s, AckOutcome::DeviceGone, {}, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimBackend backend;
    backend.Plug(c.fault ? WithFaults({*c.fault}) : sim::Options{});
    const ConnectResult connected = ConnectDevice(backend);
    ASSERT_EQ(connected.status, ConnectStatus::Opened);
    Programmer& programmer = *connected.programmer;
    ASSERT_TRUE(programmer.Transact(Bytes{0x55}).ok());

    const auto start = std::chrono::steady_clock::now();
    const AckResult result = programmer.Transact(Bytes{0x02}, c.limit);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.lastOtherStatus, c.lastOther);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, 10s);  // a removal ends the wait long before its limit
  }
}

// What a front end does with the watcher's events: connect when told to, drop the programmer
// when it is gone, and nothing for devices that are not ours.
TEST(SimProgrammer, HotplugDrivesConnectAndRemoval) {
  using enum DeviceEventKind;
  using Actions = std::vector<DeviceChangeAction>;
  SimBackend backend;
  auto watcher = backend.watch();
  ASSERT_TRUE(watcher);
  std::unique_ptr<Programmer> open;
  const auto handleEvents = [&] {
    Actions actions;
    for (const auto& event : DrainEvents(*watcher)) {
      const auto action = OnDeviceChange(backend, event, open.get());
      actions.push_back(action);
      if (action == DeviceChangeAction::TryConnect) open = ConnectDevice(backend).programmer;
      if (action == DeviceChangeAction::Removed) open.reset();
    }
    return actions;
  };

  backend.RaiseUnrelated(Arrival);
  backend.RaiseUnrelated(Removal);
  EXPECT_EQ(handleEvents(), (Actions{DeviceChangeAction::None, DeviceChangeAction::None}));

  const std::string ours = backend.Plug(WithFaults({{Fault::Kind::NoAnswer, 1}}));
  EXPECT_EQ(handleEvents(), Actions{DeviceChangeAction::TryConnect});
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->Transact(Bytes{0x55}).ok());

  const std::string other = backend.Plug();
  backend.RaiseUnrelated(Removal);
  backend.Unplug(other);
  EXPECT_EQ(handleEvents(), (Actions{DeviceChangeAction::None, DeviceChangeAction::None,
                                     DeviceChangeAction::None}));
  ASSERT_TRUE(open);

  // Unplugged while a command waits for an answer that does not come: the wait ends by itself,
  // before the event is handled.
  open->SendPayload(Bytes{0x02});
  auto waiter = std::async(std::launch::async, [&] { return open->WaitForAck(60s); });
  EXPECT_EQ(waiter.wait_for(30ms), std::future_status::timeout);
  backend.Unplug(ours);
  EXPECT_EQ(waiter.get().outcome, AckOutcome::DeviceGone);
  EXPECT_EQ(handleEvents(), Actions{DeviceChangeAction::Removed});
  EXPECT_FALSE(open);

  backend.Plug();
  EXPECT_EQ(handleEvents(), Actions{DeviceChangeAction::TryConnect});
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->Transact(Bytes{0x55}).ok());
}

// Each open programmer has its own mailbox: answers never cross.
TEST(SimProgrammer, SeveralOpenAtOnce) {
  SimBackend backend;
  const std::string a = backend.Plug(WithFaults({{Fault::Kind::NoAnswer, 0}}));
  const std::string b = backend.Plug();
  auto pa = ConnectDevice(backend, a).programmer;
  auto pb = ConnectDevice(backend, b).programmer;
  ASSERT_TRUE(pa && pb);
  auto waitA = std::async(std::launch::async, [&] { return pa->Transact(Bytes{0x55}, 300ms); });
  auto waitB = std::async(std::launch::async, [&] { return pb->Transact(Bytes{0x55}); });
  EXPECT_EQ(waitB.get().outcome, AckOutcome::Acknowledged);
  EXPECT_EQ(waitA.get().outcome, AckOutcome::TimedOut);
  EXPECT_EQ(backend.ReceivedBy(a).connects, 1u);
  EXPECT_EQ(backend.ReceivedBy(b).connects, 1u);
}

}  // namespace
}  // namespace tessaline::link
