// One download session, whole (RunSession) and step by step (Session): cancellation ends every
// wait at once and still closes the link, a failed write ends its step at once, and the steps
// can be taken one by one as the window takes them.

#include "protocol/session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "sim/sim_backend.h"
#include "tests/link/fake_device.h"
#include "tests/programmer_fixture.h"

namespace tessaline::protocol {
namespace {

using namespace std::chrono_literals;
using link::sim::Fault;
using link::sim::SimBackend;
using testing::Bytes;
using testing::ImageBuffer;
using testing::WithFaults;
using K = Fault::Kind;
using Clock = std::chrono::steady_clock;

// 2000 bytes: the programmer counts connect 0, begin 1, header 2, block k as k + 2, and the
// close command after the 4 blocks as 7 (or right after the last step it answered, when the
// session was cancelled earlier).
constexpr std::uint32_t kLength = 2000;

// Far beyond the test's patience: only a cancellation (or the close's own short limit after
// one) can end these waits in time.
constexpr auto kPatience = 60s;
// What "at once" may take on a loaded machine (two shared cores, sanitizers).
constexpr auto kAtOnce = 5s;

struct CancelledRun {
  SessionResult result;
  Clock::duration sinceCancel{};
  link::sim::Received received;
};

// Runs a session against one simulated programmer with `faults`, and cancels it shortly after
// the step `at` began (for a block: the second one); with `abandon`, the wait for the close
// command's answer is abandoned too, once the close step begins.
CancelledRun CancelAt(std::vector<Fault> faults, SessionStep at, bool abandon = false) {
  SimBackend backend;
  const std::string path = backend.Plug(WithFaults(std::move(faults)));
  const Bytes buffer = ImageBuffer();
  std::stop_source cancel, second;
  std::jthread canceller;
  Clock::time_point cancelledAt{};
  SessionOptions options;
  options.ackLimit = kPatience;
  options.cancel = cancel.get_token();
  options.abandon = second.get_token();
  options.onProgress = [&](const SessionProgress& p) {
    const bool here =
        p.step == at && !p.ended && (at != SessionStep::Block || p.download.blocksDone == 1);
    if (here && !canceller.joinable()) {
      canceller = std::jthread([&] {
        std::this_thread::sleep_for(50ms);  // into the wait for the answer
        cancelledAt = Clock::now();
        cancel.request_stop();
      });
    }
    if (abandon && p.step == SessionStep::Close && !p.ended && cancel.stop_requested()) {
      second.request_stop();
    }
  };
  CancelledRun run;
  run.result = RunSession(backend, std::nullopt, {buffer, kLength, 0x2C}, options);
  const auto ended = Clock::now();
  if (canceller.joinable()) canceller.join();
  run.sinceCancel = ended - cancelledAt;
  run.received = backend.ReceivedBy(path);
  return run;
}

TEST(RunSession, CancellationEndsEveryWaitAtOnceAndStillClosesTheLink) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    SessionStep at;
    std::uint32_t block;  // Block: the block named
  };
  const Case cases[] = {
      {"connect", {{K::NoAnswer, 0}}, SessionStep::Connect, 0},
      {"begin", {{K::NoAnswer, 1}}, SessionStep::Begin, 0},
      {"header", {{K::NoAnswer, 2}}, SessionStep::Header, 0},
      {"block 2", {{K::NoAnswer, 4}}, SessionStep::Block, 2},
      {"close", {{K::NoAnswer, 7}}, SessionStep::Close, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header's step is reported with the begin command's: cancel once the begin is through.
    const SessionStep cue = c.at == SessionStep::Header ? SessionStep::Begin : c.at;
    const CancelledRun run = CancelAt(c.faults, cue);
    EXPECT_EQ(run.result.failure, Failure::Cancelled);
    ASSERT_TRUE(run.result.failedAt);
    if (c.at != SessionStep::Header) {
      EXPECT_EQ(run.result.failedAt->step, c.at);
    }
    EXPECT_EQ(run.result.failedAt->block, c.block);
    EXPECT_LT(run.sinceCancel, kAtOnce);
    // The connect command went out, so the link was closed, once.
    EXPECT_EQ(run.received.connects, 1u);
    EXPECT_EQ(run.received.closes, 1u);
    EXPECT_EQ(run.result.downloaded, c.at == SessionStep::Close);
  }
}

TEST(RunSession, TheCloseAfterACancelIsAwaitedBrieflyOrNotAtAll) {
  // Block 2 and the close command that follows it (step 5) go unanswered.
  const std::vector<Fault> silent = {{K::NoAnswer, 4}, {K::NoAnswer, 5}};
  {
    SCOPED_TRACE("awaited at most kCloseLimitAfterCancel");
    const CancelledRun run = CancelAt(silent, SessionStep::Block);
    EXPECT_EQ(run.result.failure, Failure::Cancelled);
    EXPECT_EQ(run.result.failedAt->step, SessionStep::Block);
    EXPECT_TRUE(run.result.closeSent);
    EXPECT_EQ(run.received.closes, 1u);
    EXPECT_GE(run.sinceCancel, kCloseLimitAfterCancel);
    EXPECT_LT(run.sinceCancel, kCloseLimitAfterCancel + kAtOnce);
  }
  {
    SCOPED_TRACE("abandoned by a second request");
    const CancelledRun run = CancelAt(silent, SessionStep::Block, /*abandon=*/true);
    EXPECT_EQ(run.result.failure, Failure::Cancelled);
    EXPECT_EQ(run.received.closes, 1u);
    EXPECT_LT(run.sinceCancel, kAtOnce);
  }
}

// A write that fails is told at once, with its own class and the OS's reason, not as a missing
// answer at the limit.
TEST(RunSession, AFailedWriteEndsTheStepAtOnce) {
  struct Case {
    link::HidStatus status;
    int osError;
    Failure failure;
  };
  const Case cases[] = {
      {link::HidStatus::IoError, EIO, Failure::Io},
      {link::HidStatus::DeviceGone, ENODEV, Failure::DeviceGone},
  };
  const Bytes buffer = ImageBuffer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osError);
    link::testing::FakeBackend backend;
    const auto device = backend.Attach("fake:0");
    device->writeFailure = c.status;
    device->writeOsError = c.osError;
    SessionOptions options;
    options.ackLimit = kPatience;
    const auto started = Clock::now();
    const SessionResult result = RunSession(backend, std::nullopt, {buffer, kLength, 0}, options);
    EXPECT_LT(Clock::now() - started, kAtOnce);
    EXPECT_EQ(result.failure, c.failure);
    ASSERT_TRUE(result.failedAt);
    EXPECT_EQ(result.failedAt->step, SessionStep::Connect);
    EXPECT_EQ(result.failedAt->osError, OsError::Errno(c.osError));
    EXPECT_TRUE(device->written.empty());
  }
}

TEST(RunSession, RefusesAnEmptyImageBeforeOpeningAnything) {
  SimBackend backend;
  const std::string path = backend.Plug();
  const Bytes buffer = ImageBuffer();
  const SessionResult result = RunSession(backend, std::nullopt, {buffer, 0, 0});
  EXPECT_EQ(result.refusal, Refusal::EmptyImage);
  EXPECT_EQ(result.failure, Failure::Image);
  EXPECT_EQ(backend.ReceivedBy(path).stepsReceived, 0u);
}

// The window's way: open on arrival, then Connect, Download and Close as separate commands.
// A programmer found but not opened (no permission, another program holds it) is named by what
// enumeration said of it, with or without a path asked for: the record and --json say which.
TEST(RunSession, AProgrammerThatIsNotOpenedIsStillNamed) {
  SimBackend backend;
  link::sim::Options refused;
  refused.accessible = false;
  refused.serial = "SN-REFUSED";
  const std::string path = backend.Plug(refused);
  const Bytes buffer = ImageBuffer();
  for (const std::optional<std::string>& asked :
       {std::optional<std::string>(), std::optional(path)}) {
    const SessionResult result = RunSession(backend, asked, {buffer, kLength, 0x2C});
    EXPECT_EQ(result.failure, Failure::PermissionDenied);
    EXPECT_EQ(result.device.path, path);
    EXPECT_EQ(result.device.serial, "SN-REFUSED");
  }
}

TEST(Session, StepsOneByOne) {
  SimBackend backend;
  const std::string path = backend.Plug();
  const Bytes buffer = ImageBuffer();
  SessionOpen open = Session::Open(backend);
  ASSERT_EQ(open.status, link::ConnectStatus::Opened);
  ASSERT_TRUE(open.session);
  Session& session = *open.session;
  EXPECT_EQ(session.device().path, path);
  EXPECT_FALSE(session.connected());
  ASSERT_TRUE(session.Connect().ok());
  EXPECT_TRUE(session.connected());
  ASSERT_TRUE(session.Download({buffer, 700, 0x11}).ok());
  ASSERT_TRUE(session.Close().ok());
  EXPECT_FALSE(session.connected());
  // The same programmer is held: a second open of it is refused until the session ends.
  EXPECT_TRUE(Session::Open(backend, path).alreadyOpen);
  open.session.reset();
  EXPECT_EQ(Session::Open(backend, path).status, link::ConnectStatus::Opened);

  const link::sim::Received received = backend.ReceivedBy(path);
  EXPECT_EQ(received.connects, 1u);
  EXPECT_EQ(received.closes, 1u);
  EXPECT_EQ(received.announcedLength, 700u);
  EXPECT_EQ(received.chipCode, 0x11);
}

}  // namespace
}  // namespace tessaline::protocol
