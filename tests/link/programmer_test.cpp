// An open programmer over a scripted connection: framing and history of what is sent, the
// receive thread's hand-over of acknowledgements, the waits' ends, and the thread's lifetime.

#include "link/programmer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <future>
#include <numeric>
#include <thread>

#include "link/report_history.h"
#include "tests/link/fake_device.h"
#include "tests/programmer_fixture.h"

namespace tessaline::link {
namespace {

using namespace std::chrono_literals;
using tessaline::testing::Frame;
using testing::Bytes;
using testing::FakeConnection;
using testing::FakeDevice;

// A programmer over a fresh fake device; `setUp` shapes the device before the reader starts.
struct Rig {
  explicit Rig(const std::function<void(FakeDevice&)>& setUp = {}) {
    if (setUp) setUp(*device);
    programmer = std::make_unique<Programmer>(std::make_unique<FakeConnection>(device),
                                              DeviceInfo{"fake:0", "S1", "", true});
  }
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  std::unique_ptr<Programmer> programmer;
};

Bytes Payload(std::size_t n) {
  Bytes p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return p;
}

TEST(SendPayload, FramesIntoReportsOfAtMost58BytesWithZeroPadding) {
  struct Case {
    std::size_t length;
    std::vector<int> counts;
  };
  const Case cases[] = {
      {0, {}}, {1, {1}}, {58, {58}}, {59, {58, 1}}, {512, {58, 58, 58, 58, 58, 58, 58, 58, 48}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Rig rig;
    // A longer payload first, so that a short report could show a stale tail in its padding.
    const Bytes filler(116, 0xEE);
    rig.programmer->SendPayload(filler);
    rig.programmer->TakeCountersDirty();
    const std::size_t before = rig.device->written.size();
    const std::uint32_t txBefore = rig.programmer->TxCount();

    const Bytes payload = Payload(c.length);
    rig.programmer->SendPayload(payload);

    const std::vector<Bytes> sent(rig.device->written.begin() + static_cast<long>(before),
                                  rig.device->written.end());
    const auto expected = Frame(payload);
    EXPECT_EQ(sent, expected);
    ASSERT_EQ(sent.size(), c.counts.size());
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i][1], c.counts[i]);

    const ReportHistory& history = rig.programmer->OutReports();
    ASSERT_EQ(history.size(), 2 + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      Bytes record(history[2 + i].begin(), history[2 + i].end());
      Bytes want = expected[i];
      want.resize(64, 0);
      EXPECT_EQ(record, want);
    }
    EXPECT_EQ(rig.programmer->TxCount(), txBefore + c.length);
    EXPECT_EQ(rig.programmer->TakeCountersDirty(), c.length > 0);
    EXPECT_FALSE(rig.programmer->TakeCountersDirty());
  }
}

// A report that cannot be written ends its payload there: it is neither recorded nor counted,
// the caller learns why at once (not from a missing answer at the limit), and a device found
// gone is gone for every later wait too.
TEST(SendPayload, AWriteThatFailsEndsThePayloadAndSaysWhy) {
  struct Case {
    HidStatus status;
    int osError;
    std::size_t reportsBefore;
    AckOutcome outcome;
  };
  const Case cases[] = {
      {HidStatus::IoError, EIO, 1, AckOutcome::SendFailed},
      {HidStatus::DeviceGone, ENODEV, 0, AckOutcome::DeviceGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osError);
    Rig rig([&](FakeDevice& d) {
      d.writeFailure = c.status;
      d.writeOsError = c.osError;
      d.writesBeforeFailure = c.reportsBefore;
    });
    const SendResult sent = rig.programmer->SendPayload(Payload(130));  // three reports
    EXPECT_EQ(sent.status, c.status);
    EXPECT_EQ(sent.osError, OsError::Errno(c.osError));
    EXPECT_EQ(sent.reportsSent, c.reportsBefore);
    EXPECT_EQ(rig.programmer->OutReports().size(), c.reportsBefore);
    EXPECT_EQ(rig.programmer->TxCount(), 58 * c.reportsBefore);

    const auto start = std::chrono::steady_clock::now();
    const AckResult ack = rig.programmer->Transact(Bytes{0x55}, 60s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(ack.outcome, c.outcome);
    EXPECT_EQ(ack.send.osError, OsError::Errno(c.osError));
    EXPECT_EQ(rig.programmer->Gone(), c.status == HidStatus::DeviceGone);
  }
}

TEST(ReportHistory, KeepsTheNewest65535Records) {
  ReportHistory history;
  for (std::uint32_t i = 0; i < ReportHistory::kCapacity + 3; ++i) {
    ReportRecord r{};
    r[0] = static_cast<std::uint8_t>(i);
    r[1] = static_cast<std::uint8_t>(i >> 8);
    r[2] = static_cast<std::uint8_t>(i >> 16);
    history.push_back(r);
  }
  ASSERT_EQ(history.size(), ReportHistory::kCapacity);
  EXPECT_EQ(history.dropped(), 3u);
  EXPECT_EQ(history[0][0], 3);  // records 0..2 went first
  EXPECT_EQ(history.back()[0], static_cast<std::uint8_t>(ReportHistory::kCapacity + 2));
  EXPECT_EQ(history.back()[1], static_cast<std::uint8_t>((ReportHistory::kCapacity + 2) >> 8));
  EXPECT_EQ(history.back()[2], 1);
  history.clear();
  EXPECT_TRUE(history.empty());
  EXPECT_EQ(history.dropped(), 0u);
}

// Reports arriving after a command and before anyone waits: only id 1 counts, the mailbox
// keeps the latest status, and a status other than 0xAA does not end the wait.
TEST(WaitForAck, HandOverRules) {
  struct Case {
    const char* name;
    std::vector<Bytes> reports;
    AckOutcome outcome;
    std::optional<std::uint8_t> lastOther;
    std::uint32_t rx;
  };
  const Case cases[] = {
      {"ack", {{1, 4, 0xAA}}, AckOutcome::Acknowledged, {}, 4},
      {"other ids are ignored",
       {{2, 9, 0xAA}, {0, 9, 0xAA}, {0xFE, 9, 0xAA}},
       AckOutcome::TimedOut,
       {},
       0},
      {"refusal waits to the limit", {{1, 1, 0x55}}, AckOutcome::TimedOut, 0x55, 1},
      {"later ack overwrites refusal",
       {{1, 1, 0x55}, {1, 2, 0xAA}},
       AckOutcome::Acknowledged,
       {},
       3},
      {"later refusal overwrites ack", {{1, 1, 0xAA}, {1, 2, 0x55}}, AckOutcome::TimedOut, 0x55, 3},
      {"count grows whatever the status",
       {{1, 200, 0x00}, {1, 100, 0x13}},
       AckOutcome::TimedOut,
       0x13,
       300},
      {"too short to hold a status", {{1}, {1, 7}}, AckOutcome::TimedOut, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.programmer->SendPayload(Bytes{0x55});
    for (const auto& r : c.reports) rig.device->Inject(r);
    rig.device->WaitUntilDrained();
    EXPECT_EQ(rig.programmer->RxCount(), c.rx);
    const AckResult result = rig.programmer->WaitForAck(100ms);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.lastOtherStatus, c.lastOther);
  }
}

TEST(WaitForAck, RefusalKeepsTheWaiterWaitingUntilAnAckComes) {
  Rig rig;
  rig.programmer->SendPayload(Bytes{0x02});
  auto waiter = std::async(std::launch::async, [&] { return rig.programmer->WaitForAck(10s); });
  rig.device->Inject({1, 0, 0x55});
  rig.device->WaitUntilDrained();
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  rig.device->Inject({1, 0, 0xAA});
  const AckResult result = waiter.get();
  EXPECT_EQ(result.outcome, AckOutcome::Acknowledged);
  EXPECT_EQ(result.lastOtherStatus, 0x55);
}

// An acknowledgement that came while nobody waited stays in the mailbox, but sending the next
// command drops it: it cannot pass for the answer to that command.
TEST(WaitForAck, AStaleAckDoesNotAnswerTheNextCommand) {
  Rig rig;
  rig.device->Inject({1, 1, 0xAA});
  rig.device->WaitUntilDrained();
  EXPECT_EQ(rig.programmer->WaitForAck(0ms).outcome, AckOutcome::Acknowledged);

  rig.device->Inject({1, 1, 0xAA});
  rig.device->WaitUntilDrained();
  rig.programmer->SendPayload(Bytes{0x55});
  EXPECT_EQ(rig.programmer->WaitForAck(100ms).outcome, AckOutcome::TimedOut);
}

TEST(WaitForAck, EndsAtTheLimitOrWhenCancelled) {
  Rig rig;
  rig.programmer->SendPayload(Bytes{0x55});
  const auto start = std::chrono::steady_clock::now();
  const AckResult timedOut = rig.programmer->WaitForAck(150ms);
  EXPECT_EQ(timedOut.outcome, AckOutcome::TimedOut);
  EXPECT_FALSE(timedOut.lastOtherStatus);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);

  std::stop_source cancel;
  auto waiter = std::async(std::launch::async, [&] {
    return rig.programmer->WaitForAck(std::chrono::milliseconds::max(), cancel.get_token());
  });
  EXPECT_EQ(waiter.wait_for(30ms), std::future_status::timeout);
  cancel.request_stop();
  EXPECT_EQ(waiter.get().outcome, AckOutcome::Cancelled);
}

// However the removal is learnt (the read fails for good, or the hotplug watcher tells the
// owner), a wait in progress ends at once with DeviceGone, and so do later waits.
TEST(WaitForAck, RemovalEndsTheWaitAtOnce) {
  const std::function<void(Rig&)> removals[] = {
      [](Rig& rig) { rig.device->Unplug(); },
      [](Rig& rig) { rig.programmer->NotifyRemoved(); },
  };
  for (std::size_t i = 0; i < std::size(removals); ++i) {
    SCOPED_TRACE(i);
    Rig rig;
    rig.programmer->SendPayload(Bytes{0x03, 0, 0, 1, 0x21});
    const auto start = std::chrono::steady_clock::now();
    auto waiter = std::async(std::launch::async, [&] { return rig.programmer->WaitForAck(60s); });
    EXPECT_EQ(waiter.wait_for(30ms), std::future_status::timeout);
    removals[i](rig);
    EXPECT_EQ(waiter.get().outcome, AckOutcome::DeviceGone);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(rig.programmer->Gone());
    EXPECT_EQ(rig.programmer->Transact(Bytes{0x55}, 60s).outcome, AckOutcome::DeviceGone);
  }
}

TEST(ReceiveThread, EndsOnRemovalAndNeverOutlivesItsDevice) {
  Rig rig;
  rig.device->Unplug();
  EXPECT_EQ(rig.programmer->WaitForAck(60s).outcome, AckOutcome::DeviceGone);
  rig.programmer.reset();
  EXPECT_TRUE(rig.device->closed);
  EXPECT_EQ(rig.device->goneReads, 1);  // no read after the one that found the device gone
  EXPECT_EQ(rig.device->readsAfterClose, 0);

  Rig busy;  // destroyed while its reader is blocked in a read
  busy.device->WaitUntilDrained();
  busy.programmer.reset();
  EXPECT_TRUE(busy.device->closed);
  EXPECT_EQ(busy.device->activeReadsAtClose, 0);
  EXPECT_EQ(busy.device->readsAfterClose, 0);
}

// The stop does not wait out the read's limit: a read that would wait ten minutes is woken, and
// no read starts after it.
TEST(ReceiveThread, TheStopWakesAWaitingRead) {
  const std::function<void(Rig&)> stops[] = {
      [](Rig& rig) { rig.programmer.reset(); },
      [](Rig& rig) { rig.programmer->NotifyRemoved(); },
  };
  for (std::size_t i = 0; i < std::size(stops); ++i) {
    SCOPED_TRACE(i);
    Rig rig([](FakeDevice& d) { d.readLimit = 10min; });
    rig.device->WaitUntilDrained();
    auto stopped = std::async(std::launch::async, [&] { stops[i](rig); });
    if (stopped.wait_for(60s) != std::future_status::ready) {
      rig.device->Unplug();  // lets the reader go, so that the test fails rather than hangs
      FAIL() << "the stop waited for the read's limit";
    }
    std::lock_guard lock(rig.device->m);
    EXPECT_EQ(rig.device->interruptedReads, 1);
    EXPECT_EQ(rig.device->readsStarted, 1);
    EXPECT_EQ(rig.device->activeReads, 0);
  }
}

TEST(ReceiveThread, RetriesFailedReadsWithAPause) {
  Rig rig([](FakeDevice& d) { d.failingReads = 5; });
  rig.programmer->SendPayload(Bytes{0x55});
  rig.device->Inject({1, 1, 0xAA});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.programmer->WaitForAck(10s).outcome, AckOutcome::Acknowledged);
  // Five failures, each followed by a pause before the next read.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5 * 15ms);
}

TEST(ReceiveThread, ReadsALongerReportOnlyUpToItsBuffer) {
  Rig rig([](FakeDevice& d) { d.reportLength = 4096; });
  Bytes oversized(1000, 0x77);
  oversized[0] = 1;
  oversized[1] = 9;
  oversized[2] = 0xAA;
  rig.device->Inject(oversized);
  EXPECT_EQ(rig.programmer->WaitForAck(10s).outcome, AckOutcome::Acknowledged);
  EXPECT_EQ(rig.programmer->RxCount(), 9u);
  std::lock_guard lock(rig.device->m);
  EXPECT_LE(rig.device->largestReadBuffer, kReadBufferSize);
}

TEST(Programmer, CountersAndControlReports) {
  Rig rig;
  rig.programmer->SendPayload(Payload(100));
  rig.device->Inject({1, 60, 0xAA});
  rig.device->WaitUntilDrained();
  EXPECT_EQ(rig.programmer->TxCount(), 100u);
  EXPECT_EQ(rig.programmer->RxCount(), 60u);
  rig.programmer->ClearTxCount();
  rig.programmer->ClearRxCount();
  EXPECT_EQ(rig.programmer->TxCount(), 0u);
  EXPECT_EQ(rig.programmer->RxCount(), 0u);
  rig.programmer->ClearOutReports();
  EXPECT_TRUE(rig.programmer->OutReports().empty());

  std::array<std::uint8_t, 61> query{kBaudQueryReportId};
  EXPECT_EQ(rig.programmer->GetControlReport(query), HidStatus::Ok);
  EXPECT_EQ(query[0], kBaudQueryReportId);
  EXPECT_EQ(query[5], 5);
  std::array<std::uint8_t, 61> set{kBaudSetReportId, 0x00, 0xC2, 0x01, 0x00};
  EXPECT_EQ(rig.programmer->SetControlReport(set), HidStatus::Ok);
  EXPECT_EQ(rig.device->lastControlSet, Bytes(set.begin(), set.end()));
}

}  // namespace
}  // namespace tessaline::link
