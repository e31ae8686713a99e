// Finding and opening the programmer, and what hotplug events mean for the one we hold open.

#include "link/discovery.h"

#include <gtest/gtest.h>

#include "link/chid_device.h"
#include "tests/link/fake_device.h"

namespace tessaline::link {
namespace {

using testing::FakeBackend;

TEST(ConnectDevice, Outcomes) {
  // A null openedPath means that no programmer may come back. openFailure is what the backend
  // returns from an open, with Ok for an open that works.
  struct Case {
    const char* name;
    int attached;
    std::optional<std::string> path;
    HidStatus openFailure;
    ConnectStatus status;
    Failure failure;
    const char* openedPath;
  };
  // With two attached and no path given, neither is chosen. A path that isn't attached gives
  // NoProgrammer and does not fall back to the one that is there.
  const Case cases[] = {
      {"none attached",
       0,
       {},
       HidStatus::Ok,
       ConnectStatus::NoProgrammer,
       Failure::NoProgrammer,
       nullptr},
      {"one attached", 1, {}, HidStatus::Ok, ConnectStatus::Opened, Failure::None, "p0"},
      {"two attached",
       2,
       {},
       HidStatus::Ok,
       ConnectStatus::SeveralProgrammers,
       Failure::SeveralProgrammers,
       nullptr},
      {"two attached, one picked", 2, "p1", HidStatus::Ok, ConnectStatus::Opened, Failure::None,
       "p1"},
      {"picked one not attached", 1, "p7", HidStatus::Ok, ConnectStatus::NoProgrammer,
       Failure::NoProgrammer, nullptr},
      {"no permission",
       1,
       {},
       HidStatus::PermissionDenied,
       ConnectStatus::PermissionDenied,
       Failure::PermissionDenied,
       nullptr},
      {"open fails",
       1,
       {},
       HidStatus::IoError,
       ConnectStatus::OpenFailed,
       Failure::OpenFailed,
       nullptr},
      {"another program holds it",
       1,
       {},
       HidStatus::InUse,
       ConnectStatus::InUse,
       Failure::InUse,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend;
    for (int i = 0; i < c.attached; ++i) backend.Attach("p" + std::to_string(i));
    backend.FailOpen(c.openFailure);
    const ConnectResult result = ConnectDevice(backend, c.path);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.failure(), c.failure);
    // The attached devices are listed whatever the status, so a caller can offer a choice after
    // SeveralProgrammers.
    EXPECT_EQ(result.attached.size(), static_cast<std::size_t>(c.attached));
    // Compares presence with presence and stops on a mismatch, so the block below never
    // dereferences a null programmer.
    ASSERT_EQ(result.programmer != nullptr, c.openedPath != nullptr);
    if (c.openedPath) {
      EXPECT_EQ(result.programmer->info().path, c.openedPath);
      EXPECT_EQ(result.programmer->info().serial, std::string("SN-") + c.openedPath);
    }
  }
}

TEST(ConnectDevice, NeverOpensAProgrammerTwice) {
  FakeBackend backend;
  backend.Attach("p0");
  ConnectResult first = ConnectDevice(backend);
  ASSERT_EQ(first.status, ConnectStatus::Opened);

  const ConnectResult again = ConnectDevice(backend);
  EXPECT_EQ(again.status, ConnectStatus::OpenFailed);
  EXPECT_TRUE(again.alreadyOpen);
  EXPECT_EQ(backend.opens(), 1);

  // The same path on another backend is another device.
  FakeBackend other;
  other.Attach("p0");
  EXPECT_EQ(ConnectDevice(other).status, ConnectStatus::Opened);

  first.programmer.reset();
  EXPECT_EQ(ConnectDevice(backend).status, ConnectStatus::Opened);
  EXPECT_EQ(backend.opens(), 2);
}

// Every way into a device goes through one claim: a second instance of a backend that reaches
// the same devices (the window's and a station's), and the device object that opens by itself.
TEST(ConnectDevice, OneClaimForEveryWayIn) {
  FakeBackend backend;
  backend.Attach("p0");
  FakeBackend sameDevices;
  sameDevices.Attach("p0");
  // Makes both backends count as one for the claim. Without this call, "p0" on each would be a
  // separate device, as in the test above.
  sameDevices.ShareDevicesWith(backend);

  ConnectResult first = ConnectDevice(backend);
  ASSERT_EQ(first.status, ConnectStatus::Opened);
  const ConnectResult second = ConnectDevice(sameDevices, "p0");
  EXPECT_EQ(second.status, ConnectStatus::OpenFailed);
  EXPECT_TRUE(second.alreadyOpen);
  EXPECT_EQ(sameDevices.opens(), 0);

  CHIDDevice device(sameDevices);
  // CHIDDevice reports a claimed path as InUse, where ConnectDevice gives OpenFailed with
  // alreadyOpen set.
  EXPECT_EQ(device.Open("p0"), HidStatus::InUse);
  first.programmer.reset();
  ASSERT_EQ(device.Open("p0"), HidStatus::Ok);
  EXPECT_EQ(device.Open("p0"), HidStatus::InUse);  // not a second connection of its own
  // The claim holds in the other direction too: a device opened through CHIDDevice blocks
  // ConnectDevice on the other backend until Close.
  EXPECT_TRUE(ConnectDevice(backend).alreadyOpen);
  device.Close();
  EXPECT_EQ(ConnectDevice(backend).status, ConnectStatus::Opened);
}

TEST(OnDeviceChange, OnlyOurProgrammerMatters) {
  using enum DeviceEventKind;
  // The attached list is the state after the event, as the handler would find it when it looks.
  struct Case {
    const char* name;
    std::vector<std::string> attached;  // after the event
    bool open;                          // p0 is open
    DeviceEvent event;
    DeviceChangeAction action;
  };
  // The decision rests on what is attached now and not on the name in the event. A keyboard's
  // arrival still leads to a connection attempt if an unopened programmer is present, and a
  // removal that names an unknown node counts as ours once p0 is gone.
  const Case cases[] = {
      {"keyboard arrives, no programmer", {}, false, {Arrival, "kbd"}, DeviceChangeAction::None},
      {"programmer arrives", {"p0"}, false, {Arrival, "p0"}, DeviceChangeAction::TryConnect},
      {"keyboard arrives, programmer attached but not open",
       {"p0"},
       false,
       {Arrival, "kbd"},
       DeviceChangeAction::TryConnect},
      {"anything arrives while open",
       {"p0", "p1"},
       true,
       {Arrival, "p1"},
       DeviceChangeAction::None},
      {"keyboard leaves, nothing open", {}, false, {Removal, "kbd"}, DeviceChangeAction::None},
      {"keyboard leaves, programmer stays",
       {"p0"},
       true,
       {Removal, "kbd"},
       DeviceChangeAction::None},
      {"the other programmer leaves", {"p0"}, true, {Removal, "p1"}, DeviceChangeAction::None},
      {"ours leaves, another stays", {"p1"}, true, {Removal, "p0"}, DeviceChangeAction::Removed},
      {"ours is gone, event names another node",
       {},
       true,
       {Removal, "?"},
       DeviceChangeAction::Removed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend;
    std::unique_ptr<Programmer> open;
    // p0 has to be attached to be opened, then it is detached so that the list of the case alone
    // decides whether it is still there. The Programmer object outlives the detach, as it does
    // when a cable is pulled.
    if (c.open) {
      backend.Attach("p0");
      open = ConnectDevice(backend, "p0").programmer;
      ASSERT_TRUE(open);
      backend.Detach("p0");
    }
    for (const auto& path : c.attached) backend.Attach(path);
    // The pointer is null in the cases where nothing is open.
    EXPECT_EQ(OnDeviceChange(backend, c.event, open.get()), c.action);
  }
}

TEST(CHIDDevice, OpensByIndexAmongTheProgrammersIds) {
  FakeBackend backend;
  backend.Attach("p0");
  // Keeps hold of p1's fake so that the test can see what was written to it and whether it was
  // closed.
  auto second = backend.Attach("p1");
  EXPECT_EQ(GetNumHidDevices(backend, kVendorId, kProductId), 2u);
  EXPECT_EQ(GetNumHidDevices(backend, kVendorId, 0x0001), 0u);

  CHIDDevice device(backend);
  EXPECT_FALSE(device.IsOpened());
  const std::uint8_t report[61] = {2, 1, 0x55};
  // Writing before Open returns a status and must not reach a device.
  EXPECT_EQ(device.SetOutputReport_Interrupt(report), HidStatus::NotFound);
  // Indexes start at 0, so with two devices attached 2 is just past the end. In the next line
  // index 0 fails as well, because the index counts only devices whose ids match.
  EXPECT_EQ(device.Open(2, kVendorId, kProductId), HidStatus::NotFound);
  EXPECT_EQ(device.Open(0, 0x046D, kProductId), HidStatus::NotFound);
  ASSERT_EQ(device.Open(1, kVendorId, kProductId), HidStatus::Ok);
  EXPECT_EQ(device.GetInputReportBufferLength(), 64);
  EXPECT_EQ(device.SetOutputReport_Interrupt(report), HidStatus::Ok);
  // The report arrived at p1, which shows that index 1 picked the second device.
  ASSERT_EQ(second->written.size(), 1u);
  EXPECT_EQ(second->written[0][2], 0x55);
  EXPECT_EQ(device.Close(), HidStatus::Ok);
  EXPECT_FALSE(device.IsOpened());
  // Close must reach the device itself and not merely clear the state that IsOpened reports.
  EXPECT_TRUE(second->closed);
}

}  // namespace
}  // namespace tessaline::link
