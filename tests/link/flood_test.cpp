// A programmer that floods the host with input reports, as fast as the reads can take them: the
// waits still end at their limit, on cancellation and on removal, an acknowledgement in the flood
// is still seen, and closing the programmer does not hang.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "link/hid_backend.h"
#include "link/programmer.h"

namespace tessaline::link {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous bound for "ended on time" on a loaded machine (sanitizer builds, two shared cores).
constexpr auto kSlack = 2s;

// Every read returns at once with a copy of `report`; after `ackAfter` reads (if set) one read
// returns an acknowledgement instead; once `gone` is set every read reports the device gone.
class FloodingConnection final : public HidConnection {
 public:
  struct Shared {
    std::vector<std::uint8_t> report;
    std::atomic<long> reads{0};
    std::atomic<long> ackAfter{-1};
    std::atomic<bool> gone{false};
  };
  explicit FloodingConnection(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  std::size_t inputReportLength() const override { return 64; }
  HidStatus readInterrupt(std::span<std::uint8_t> buffer, std::chrono::milliseconds,
                          std::size_t& received) override {
    received = 0;
    if (s_->gone) return HidStatus::DeviceGone;
    const long n = s_->reads.fetch_add(1);
    if (n == s_->ackAfter.load()) {
      const std::uint8_t ack[] = {1, 1, 0xAA};
      received = std::min(buffer.size(), sizeof ack);
      std::copy_n(ack, received, buffer.begin());
      return HidStatus::Ok;
    }
    received = std::min(buffer.size(), s_->report.size());
    std::copy_n(s_->report.begin(), received, buffer.begin());
    return HidStatus::Ok;
  }
  void interruptRead() override {}  // every read returns at once already
  HidStatus writeInterrupt(std::span<const std::uint8_t>) override { return HidStatus::Ok; }
  HidStatus getControlReport(std::span<std::uint8_t>) override { return HidStatus::Ok; }
  HidStatus setControlReport(std::span<const std::uint8_t>) override { return HidStatus::Ok; }

 private:
  std::shared_ptr<Shared> s_;
};

struct Flood {
  const char* name;
  std::vector<std::uint8_t> report;
  // The flood posts statuses itself: an acknowledgement among them may be overwritten before it is
  // taken (the mailbox keeps only the latest status), as with any answer followed by another.
  bool overwritesAnswers;
};

std::vector<Flood> Floods() {
  std::vector<std::uint8_t> oversized(4096, 0x55);
  oversized[0] = 1;
  return {
      {"refusals", {1, 1, 0x55}, true},
      {"other report ids", {2, 61, 0xAA}, false},
      {"oversized refusals", oversized, true},
      {"too short to hold a status", {1}, false},
  };
}

struct Rig {
  explicit Rig(const std::vector<std::uint8_t>& report) {
    shared->report = report;
    programmer = std::make_unique<Programmer>(std::make_unique<FloodingConnection>(shared),
                                              DeviceInfo{"flood:0", "", "", true});
    // The flood is running before anything is asked of the programmer.
    while (shared->reads.load() < 1000) std::this_thread::sleep_for(1ms);
  }
  std::shared_ptr<FloodingConnection::Shared> shared =
      std::make_shared<FloodingConnection::Shared>();
  std::unique_ptr<Programmer> programmer;
};

TEST(Flood, WaitsStillEndAtTheirLimitAndOnCancellation) {
  for (const Flood& flood : Floods()) {
    SCOPED_TRACE(flood.name);
    Rig rig(flood.report);

    auto start = Clock::now();
    const AckResult timedOut = rig.programmer->Transact(std::vector<std::uint8_t>{0x55}, 200ms);
    EXPECT_EQ(timedOut.outcome, AckOutcome::TimedOut);
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_LT(Clock::now() - start, 200ms + kSlack);

    std::stop_source cancel;
    auto waiter = std::async(std::launch::async,
                             [&] { return rig.programmer->WaitForAck(60s, cancel.get_token()); });
    std::this_thread::sleep_for(50ms);
    start = Clock::now();
    cancel.request_stop();
    ASSERT_EQ(waiter.wait_for(kSlack), std::future_status::ready);
    EXPECT_EQ(waiter.get().outcome, AckOutcome::Cancelled);

    // Closing the programmer stops the reader in the middle of the flood.
    start = Clock::now();
    rig.programmer.reset();
    EXPECT_LT(Clock::now() - start, kSlack);
  }
}

TEST(Flood, AnAcknowledgementInTheFloodIsSeenAndRemovalEndsTheWait) {
  for (const Flood& flood : Floods()) {
    SCOPED_TRACE(flood.name);
    Rig rig(flood.report);
    if (!flood.overwritesAnswers) {
      rig.programmer->SendPayload(std::vector<std::uint8_t>{0x55});
      rig.shared->ackAfter = rig.shared->reads.load() + 5000;
      EXPECT_EQ(rig.programmer->WaitForAck(60s).outcome, AckOutcome::Acknowledged);
    }

    rig.programmer->SendPayload(std::vector<std::uint8_t>{0x02});
    auto waiter = std::async(std::launch::async, [&] { return rig.programmer->WaitForAck(60s); });
    std::this_thread::sleep_for(50ms);
    rig.shared->gone = true;
    ASSERT_EQ(waiter.wait_for(kSlack), std::future_status::ready);
    EXPECT_EQ(waiter.get().outcome, AckOutcome::DeviceGone);
  }
}

}  // namespace
}  // namespace tessaline::link
