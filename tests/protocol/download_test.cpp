// The connect and close commands and the download, against the simulated programmer: the exact
// reports on the wire, what the programmer reassembles, progress, faults and cancellation.

#include "protocol/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <thread>

#include "link/discovery.h"
#include "link/report_history.h"
#include "protocol/link_commands.h"
#include "protocol/session.h"
#include "protocol/wire_format.h"
#include "sim/sim_backend.h"
#include "tests/hex_fixture.h"
#include "tests/programmer_fixture.h"

namespace tessaline::protocol {
namespace {

using namespace std::chrono_literals;
using link::sim::Fault;
using link::sim::SimBackend;
using testing::Bytes;
using testing::ImageBuffer;

// One simulated programmer, opened.
struct Bench {
  // Members are destroyed in reverse order, so the opened programmer goes before the backend it
  // was opened through. Keep `backend` declared first.
  SimBackend backend;
  std::string path;
  std::unique_ptr<link::Programmer> programmer;

  // The faults have to be in the options before Plug, which is what puts the simulated device in
  // place for ConnectDevice to find. The path from Plug is kept because it is the key for asking
  // the backend later what this device received.
  explicit Bench(std::vector<Fault> faults = {}) {
    link::sim::Options options;
    options.faults = std::move(faults);
    path = backend.Plug(options);
    auto connected = link::ConnectDevice(backend);
    programmer = std::move(connected.programmer);
  }
  link::sim::Received received() const { return backend.ReceivedBy(path); }
  // Copies the programmer's record of outgoing reports into a vector, so that a test can compare
  // the whole sequence, order included, with one EXPECT_EQ. It is a snapshot: reports sent later
  // are not in it.
  std::vector<link::ReportRecord> sent() const {
    const auto& h = programmer->OutReports();
    return {h.begin(), h.end()};
  }
};

// Steps as the programmer counts them in a download without connect: begin 0, header 1, block k
// is step k + 1.
constexpr unsigned BlockStep(unsigned k) { return k + 1; }

TEST(Download, PutsTheProgrammersBlockSequenceOnTheWire) {
  struct Case {
    std::uint32_t length;
    std::uint32_t fullBlocks;  // blocks of 512 bytes at 0, 512, 1024, ...
    std::uint32_t lastSize;    // then one block of this size, if not 0
    // Expected position in each progress call, starting with the 0 reported before the first
    // block. An empty list skips this check, as for the 254-block case, where only the last call
    // is looked at.
    std::vector<int> positions;
  };
  // A length L that is not a multiple of 512 sends L + 1 bytes. So 511 fills one block exactly,
  // 513 needs 512 + 2, and 1000 needs 512 + 489. At 512 and 1024 no extra byte is sent, and no
  // short block follows.
  const Case cases[] = {
      {1, 0, 2, {0, 100}},        {511, 1, 0, {0, 100}},        {512, 1, 0, {0, 100}},
      {513, 1, 2, {0, 100, 100}}, {1000, 1, 489, {0, 52, 100}}, {1024, 2, 0, {0, 51, 100}},
      {130047, 254, 0, {}},
  };
  const Bytes buffer = ImageBuffer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Bench bench;
    std::vector<int> positions;
    std::vector<DownloadProgress> progress;
    DownloadOptions options;
    options.onProgress = [&](const DownloadProgress& p) { progress.push_back(p); };
    const DownloadResult result = DownloadImage(*bench.programmer, buffer, c.length, 0x17, options);
    ASSERT_TRUE(result.ok()) << FailureName(result.failure);

    // Whole reports, in order.
    std::vector<link::ReportRecord> expected;
    testing::AppendRecords(expected, Bytes{0x02});
    // The length goes out as three bytes, highest first, then the chip code. For 130047, which is
    // 0x01FBFF, the report's bytes are 03 01 FB FF 17.
    testing::AppendRecords(expected, Bytes{0x03, static_cast<std::uint8_t>(c.length >> 16),
                                           static_cast<std::uint8_t>(c.length >> 8),
                                           static_cast<std::uint8_t>(c.length), 0x17});
    // The parentheses matter: this makes `fullBlocks` elements of 512, while braces would make a
    // list of two numbers.
    std::vector<std::size_t> sizes(c.fullBlocks, 512);
    if (c.lastSize) sizes.push_back(c.lastSize);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // The offset i * 512 holds for the short block too, because it can only be the last one. For
      // length 1000 it starts at 512 and takes 489 bytes, up to index 1000.
      testing::AppendRecords(expected, std::span(buffer).subspan(i * 512, sizes[i]));
    }
    EXPECT_EQ(bench.sent(), expected);

    // What the programmer took in: the announced length, the code, the buffer's bytes up to and
    // including index L when L is not a multiple of 512.
    const auto r = bench.received();
    EXPECT_EQ(r.announcedLength, c.length);
    EXPECT_EQ(r.chipCode, 0x17);
    EXPECT_EQ(r.blockSizes, sizes);
    const std::size_t bytes = c.length % 512 ? c.length + 1 : c.length;
    EXPECT_EQ(r.image, Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(bytes)));

    EXPECT_EQ(result.blocksTotal, sizes.size());
    EXPECT_EQ(result.blocksDone, sizes.size());
    // One call before the first block and one after each block. This has to be an ASSERT, since
    // the lines below call `back()` on the list.
    ASSERT_EQ(progress.size(), sizes.size() + 1);
    if (!c.positions.empty()) {
      for (std::size_t i = 0; i < progress.size(); ++i) positions.push_back(progress[i].position);
      EXPECT_EQ(positions, c.positions);
    }
    EXPECT_EQ(progress.back().position, c.length ? 100 : 0);
    // Progress counts the announced length, not the bytes sent: for length 1000 the blocks carry
    // 1001 bytes, but the final count is 1000.
    EXPECT_EQ(progress.back().bytesDone, c.length);
    EXPECT_EQ(progress.back().blocksDone, sizes.size());
  }
}

TEST(WireFormat, ProgressNeverWrapsForLongImages) {
  // (total - pos) * 99 overflows 32 bits from total = 43,383,508 on: 64-bit arithmetic keeps it.
  EXPECT_EQ(ProgressPosition(0xFFFFFFFF, 0), 1);
  EXPECT_EQ(ProgressPosition(0xFFFFFFFF, 511), 2);
  EXPECT_EQ(ProgressPosition(0xFFFFFFFF, 0xFFFFFFFF), 100);
  // The expected values fit 100 - (total - pos) * 99 / total in whole numbers. Here 50,000,000 *
  // 99 / 100,000,000 gives 49, so the position is 51.
  EXPECT_EQ(ProgressPosition(100000000, 50000000), 51);
  // A total of 0 leaves nothing to divide by, so it must be handled apart and give 0.
  EXPECT_EQ(ProgressPosition(0, 0), 0);
}

TEST(Download, ARefusedStatusIsWaitedThroughWithoutResending) {
  Bench bench({{Fault::Kind::Status, BlockStep(2), 0x55, true, 20ms}});
  // A second programmer without faults supplies the expected traffic. Any block sent again after
  // the refusal would make the two records differ.
  Bench reference;
  const Bytes buffer = ImageBuffer();
  const auto result = DownloadImage(*bench.programmer, buffer, 1500, 0x01);
  ASSERT_TRUE(result.ok());
  DownloadImage(*reference.programmer, buffer, 1500, 0x01);
  EXPECT_EQ(bench.sent(), reference.sent());  // block 2 went out once
  // Length 1500 sends 1501 bytes, which leaves 1501 - 1024 = 477 for the third block.
  EXPECT_EQ(bench.received().blockSizes, (std::vector<std::size_t>{512, 512, 477}));
}

TEST(Download, EndsWithTheStepThatFailedAndWhy) {
  using K = Fault::Kind;
  struct Case {
    const char* name;
    Fault fault;
    std::chrono::milliseconds limit;
    Failure failure;
    SessionStep step;
    std::uint32_t block;
    // The last status received that was not an acceptance. It stays empty when nothing came, when
    // only stray reports came, or when the device was removed, so a refusal can be told from
    // silence.
    std::optional<std::uint8_t> lastOtherStatus;
  };
  const Case cases[] = {
      {"begin unanswered", {K::NoAnswer, 0}, 100ms, Failure::Timeout, SessionStep::Begin, 0, {}},
      {"header unanswered", {K::NoAnswer, 1}, 100ms, Failure::Timeout, SessionStep::Header, 0, {}},
      {"block 3 unanswered",
       {K::NoAnswer, BlockStep(3)},
       100ms,
       Failure::Timeout,
       SessionStep::Block,
       3,
       {}},
      {"block 2 refused for good",
       {K::Status, BlockStep(2), 0x33, false},
       100ms,
       Failure::Timeout,
       SessionStep::Block,
       2,
       0x33},
      {"only stray reports in time",
       {K::StrayReports, BlockStep(2), 0, true, 3000ms},
       100ms,
       Failure::Timeout,
       SessionStep::Block,
       2,
       {}},
      // A limit far beyond the test's patience: the removal must end the wait, not the limit.
      {"unplugged at block 3",
       {K::Unplug, BlockStep(3)},
       60000ms,
       Failure::DeviceGone,
       SessionStep::Block,
       3,
       {}},
  };
  const Bytes buffer = ImageBuffer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench({c.fault});
    DownloadOptions options;
    options.ackLimit = c.limit;
    const auto started = std::chrono::steady_clock::now();
    const auto result = DownloadImage(*bench.programmer, buffer, 4000, 0x09, options);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(result.failure, c.failure);
    ASSERT_TRUE(result.failedAt.has_value());
    EXPECT_EQ(result.failedAt->step, c.step);
    EXPECT_EQ(result.failedAt->block, c.block);
    // Length 4000 sends 4001 bytes: seven full blocks make 3584, and the eighth takes the
    // remaining 417. The total is filled in even when the begin command or the header fails.
    EXPECT_EQ(result.failedAt->blocks, 8u);
    // The address is where the failed block starts in the image: block 3 gives 2 * 512 = 1024.
    // Block 0 stands for a step before the blocks, and the test keeps it out of the subtraction
    // because the number is unsigned.
    EXPECT_EQ(result.failedAt->address, c.block ? (c.block - 1) * 512 : 0);
    EXPECT_EQ(result.failedAt->lastOtherStatus, c.lastOtherStatus);
    // Only acknowledged blocks count as done. With block 3 unanswered this is 2, although the
    // simulator took in 3 blocks; when it is unplugged at block 3, both numbers are 2.
    EXPECT_EQ(result.blocksDone, c.block ? c.block - 1 : 0);
    if (c.failure == Failure::Timeout) {
      EXPECT_GE(took, c.limit);
    }
    // For the unplugged case this bound is what shows that the removal ended the wait, since its
    // limit is 60 seconds.
    EXPECT_LT(took, 30s);
    // Nothing after the failed step went out.
    EXPECT_EQ(bench.received().blockSizes.size(),
              c.block ? c.block - 1 + (c.fault.kind != K::Unplug) : 0);
  }
}

TEST(Download, CancellationStopsBetweenPayloads) {
  const Bytes buffer = ImageBuffer();
  {
    SCOPED_TRACE("after block 2");
    Bench bench;
    std::stop_source stop;
    DownloadOptions options;
    options.cancel = stop.get_token();
    options.onProgress = [&](const DownloadProgress& p) {
      // The stop is requested from inside the progress call for block 2, so it is already set when
      // block 3 would start. That makes the outcome exact: block 3 is named as the failed step,
      // but none of it was sent.
      if (p.blocksDone == 2) stop.request_stop();
    };
    const auto result = DownloadImage(*bench.programmer, buffer, 4000, 0x09, options);
    EXPECT_EQ(result.failure, Failure::Cancelled);
    ASSERT_TRUE(result.failedAt);
    EXPECT_EQ(result.failedAt->step, SessionStep::Block);
    EXPECT_EQ(result.failedAt->block, 3u);
    EXPECT_FALSE(result.failedAt->sent);
    EXPECT_EQ(bench.received().blockSizes.size(), 2u);
    // One report each for the begin command and the header, then nine for each of the two 512-byte
    // blocks, 20 in all.
    EXPECT_EQ(bench.sent().size(), 2u + 2 * 9);
  }
  {
    // A programmer that stopped answering: the cancel ends the wait at once, not the limit.
    SCOPED_TRACE("while block 2 waits for an answer that never comes");
    Bench bench({{Fault::Kind::NoAnswer, BlockStep(2)}});
    std::stop_source stop;
    // Declared after `stop`, so it is destroyed first. A jthread joins when destroyed, which keeps
    // `stop` alive for as long as the thread's lambda refers to it.
    std::jthread canceller;
    DownloadOptions options;
    options.ackLimit = 60000ms;
    options.cancel = stop.get_token();
    options.onProgress = [&](const DownloadProgress& p) {
      if (p.blocksDone == 1) {
        canceller = std::jthread([&stop] {
          // The delay gives block 2 time to go out and the wait for its answer to begin. A stop
          // requested straight from the callback would be seen before the block was sent, and
          // `sent` would then be false.
          std::this_thread::sleep_for(50ms);
          stop.request_stop();
        });
      }
    };
    const auto started = std::chrono::steady_clock::now();
    const auto result = DownloadImage(*bench.programmer, buffer, 4000, 0x09, options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_EQ(result.failure, Failure::Cancelled);
    ASSERT_TRUE(result.failedAt);
    EXPECT_EQ(result.failedAt->block, 2u);
    EXPECT_TRUE(result.failedAt->sent);
  }
  {
    SCOPED_TRACE("before anything");
    Bench bench;
    std::stop_source stop;
    stop.request_stop();
    DownloadOptions options;
    options.cancel = stop.get_token();
    const auto result = DownloadImage(*bench.programmer, buffer, 4000, 0x09, options);
    EXPECT_EQ(result.failure, Failure::Cancelled);
    EXPECT_EQ(result.failedAt->step, SessionStep::Begin);
    // A stop requested before the call must keep even the begin command off the wire.
    EXPECT_TRUE(bench.sent().empty());
  }
}

TEST(Download, ChooseImageRefusesWhatTheWindowRefuses) {
  testing::TempDir dir;
  const auto good = testing::WriteBankSet(dir, "good", 700);
  const auto bad = dir.Write("bad.hex", ":0400000001020304F1\r\n");  // wrong checksum
  const auto empty = dir.Write("empty.hex", std::string(testing::kEofRecord));

  struct Case {
    const char* name;
    std::optional<std::filesystem::path> file;
    int chipIndex;
    Refusal refusal;
    Failure failure;
  };
  const Case cases[] = {
      {"no file", {}, 3, Refusal::NoFile, Failure::Usage},
      {"no model", good, -1, Refusal::NoModel, Failure::Usage},
      {"no file and no model", {}, -1, Refusal::NoFile, Failure::Usage},
      {"model out of range", good, 145, Refusal::UnknownModel, Failure::Usage},
      {"last load failed", bad, 3, Refusal::ImageLoadFailed, Failure::Image},
      {"nothing but an end-of-file record", empty, 3, Refusal::EmptyImage, Failure::Image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image::ImageSet set;
    if (c.file) set.Load(*c.file);
    const ImageChoice choice = ChooseImage(set, c.chipIndex);
    EXPECT_EQ(choice.refusal, c.refusal);
    EXPECT_EQ(choice.failure, c.failure);
  }

  // A good load after a failed one is downloaded; index 0 is a model like the others.
  Bench bench;
  image::ImageSet set;
  set.Load(bad);
  set.Load(good);
  const ImageChoice choice = ChooseImage(set, 0);
  ASSERT_TRUE(choice.ok());
  const auto result = DownloadImage(*bench.programmer, choice.image.buffer, choice.image.length,
                                    choice.image.deviceCode);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(bench.received().chipCode, 0x00);
  EXPECT_EQ(bench.received().announcedLength, 700u);

  // The header has 24 bits for the length; the last block reads one byte past L.
  const Bytes small(1024);
  EXPECT_EQ(DownloadImage(*bench.programmer, small, 1024, 0).failure, Failure::None);
  EXPECT_EQ(DownloadImage(*bench.programmer, small, 1023, 0).failure, Failure::None);
  EXPECT_EQ(DownloadImage(*bench.programmer, small, 1025, 0).refusal, Refusal::TooLong);
  EXPECT_EQ(DownloadImage(*bench.programmer, small, 0, 0).refusal, Refusal::EmptyImage);
  const Bytes huge(0x1000001);
  EXPECT_EQ(DownloadImage(*bench.programmer, huge, 0x1000000, 0).refusal, Refusal::TooLong);
}

TEST(LinkCommands, ConnectAndCloseAreOneAcknowledgedReportEach) {
  // Commands count as steps here: the first connect is 0, the close is 1, and the second connect
  // is 2, the one left unanswered.
  Bench bench({{Fault::Kind::NoAnswer, 2}});
  ASSERT_TRUE(Connect(*bench.programmer).ok());
  ASSERT_TRUE(Close(*bench.programmer).ok());
  std::vector<link::ReportRecord> expected;
  testing::AppendRecords(expected, Bytes{0x55});
  testing::AppendRecords(expected, Bytes{0xFF});
  // The records are compared before the second connect, which would add a report of its own.
  EXPECT_EQ(bench.sent(), expected);
  EXPECT_EQ(bench.received().connects, 1u);
  EXPECT_EQ(bench.received().closes, 1u);

  const auto unanswered = Connect(*bench.programmer, 50ms);
  EXPECT_EQ(unanswered.failure, Failure::Timeout);
  bench.backend.Unplug(bench.path);
  // With the device unplugged, the close must report the removal and not a timeout, even with a
  // long limit.
  EXPECT_EQ(Close(*bench.programmer, 60s).failure, Failure::DeviceGone);
}

}  // namespace
}  // namespace tessaline::protocol
