// The simulated programmer: what it reassembles, what it answers, its faults, its control
// reports, plugging and unplugging, and its timing model.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "link/hid_types.h"
#include "sim/sim_backend.h"
#include "tests/programmer_fixture.h"

namespace tessaline::link::sim {
namespace {

using namespace std::chrono_literals;
using tessaline::testing::Bytes;
using tessaline::testing::DrainEvents;
using tessaline::testing::EventsPending;
using tessaline::testing::Frame;
using tessaline::testing::WithFaults;

// Sends a payload report by report; returns the answers of the whole payload.
std::vector<TimedReport> Send(Engine& engine, const Bytes& payload) {
  // A report that does not complete a payload adds nothing here, so a size of 1 means one answer
  // for the whole payload, however many reports it took.
  std::vector<TimedReport> answers;
  for (const Bytes& report : Frame(payload)) {
    auto a = engine.Answer(report);
    answers.insert(answers.end(), a.begin(), a.end());
  }
  return answers;
}

// The length goes out as three bytes, highest first: Header(513, 1) is 03 00 02 01 01. Bits above
// the 24th are lost.
Bytes Header(std::uint32_t length, std::uint8_t code) {
  return {0x03, static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length), code};
}

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  // i * 7 alone repeats every 256 bytes; adding i / 256 shifts each run, so bytes 0, 256 and 512
  // are 0, 1 and 2. A block that is swapped or stored twice therefore changes the image.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return b;
}

// Checks the whole report, including the zero padding after the status, so bytes left over from
// another report fail it too.
bool IsAck(const TimedReport& r, std::uint8_t status = kAckOk) {
  return r.bytes.size() == kSimInputReportLength && r.bytes[0] == kInputReportId &&
         r.bytes[1] == 1 && r.bytes[2] == status &&
         std::all_of(r.bytes.begin() + 3, r.bytes.end(), [](auto b) { return b == 0; });
}

TEST(SimEngine, ReassemblesADownloadAndAnswersEachPayloadOnce) {
  struct Case {
    std::uint32_t length;
    std::vector<std::size_t> blocks;
  };
  // A length that is no multiple of 512 ends in a block of (length mod 512) + 1 bytes: 1000 gives
  // 512 and 488 + 1 = 489. Exact multiples get no extra byte, and length 0 has no blocks at all.
  const Case cases[] = {
      {0, {}},         {1, {2}},           {511, {512}},       {512, {512}},
      {513, {512, 2}}, {1000, {512, 489}}, {1024, {512, 512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Engine engine;
    // One byte longer than the image, because the extra byte of the last block is read from just
    // past its end.
    const Bytes buffer = Pattern(c.length + 1);
    unsigned acks = 0;
    for (const Bytes& command : {Bytes{0x55}, Bytes{0x02}, Header(c.length, 0x2A)}) {
      const auto a = Send(engine, command);
      ASSERT_EQ(a.size(), 1u);
      EXPECT_TRUE(IsAck(a[0]));
      ++acks;
    }
    // Every block starts at a multiple of 512. For length 1000 the second one covers bytes 512 to
    // 1000, the last of which is the extra byte.
    for (std::size_t pos = 0, i = 0; i < c.blocks.size(); pos += 512, ++i) {
      const Bytes block(buffer.begin() + static_cast<std::ptrdiff_t>(pos),
                        buffer.begin() + static_cast<std::ptrdiff_t>(pos + c.blocks[i]));
      const auto a = Send(engine, block);
      ASSERT_EQ(a.size(), 1u);
      EXPECT_TRUE(IsAck(a[0]));
    }
    ASSERT_EQ(Send(engine, {0xFF}).size(), 1u);

    const Received r = engine.received();
    EXPECT_EQ(r.connects, 1u);
    EXPECT_EQ(r.begins, 1u);
    EXPECT_EQ(r.headers, 1u);
    EXPECT_EQ(r.closes, 1u);
    EXPECT_EQ(r.announcedLength, c.length);
    EXPECT_EQ(r.chipCode, 0x2A);
    EXPECT_EQ(r.blockSizes, c.blocks);
    // The engine keeps the extra byte in its image while the announced length leaves it out: 1001
    // bytes against 1000, but 1024 against 1024.
    const std::size_t sent = c.length % 512 ? c.length + 1 : c.length;
    EXPECT_EQ(r.image, Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(sent)));
    // Three commands before the blocks and the close after them make the 4. Faults are placed by
    // this same count, starting at 0.
    EXPECT_EQ(r.stepsReceived, 4 + c.blocks.size());
  }
}

TEST(SimEngine, ALastBlockWithoutItsExtraByteIsNeverAnswered) {
  // The programmer counts the last block as (L mod 512) + 1 bytes: a host that sends only the
  // L mod 512 bytes of the image waits for an answer that never comes.
  Engine engine;
  Send(engine, {0x02});
  Send(engine, Header(513, 1));
  EXPECT_EQ(Send(engine, Pattern(512)).size(), 1u);
  // 513 mod 512 is 1, so the last block is complete at two bytes. With one byte it stays open,
  // gets no answer and is not listed among the block sizes.
  EXPECT_TRUE(Send(engine, {0x11}).empty());
  EXPECT_EQ(engine.received().blockSizes.size(), 1u);
}

TEST(SimEngine, AHostThatGivesUpHalfWayCanStillClose) {
  Engine engine;
  Send(engine, Header(2048, 1));
  Send(engine, Pattern(512));
  // Three of the four announced blocks are still due, yet a payload of the single byte 0xFF is
  // taken as the close and not as the start of the next block.
  const auto a = Send(engine, {0xFF});
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(IsAck(a[0]));
  EXPECT_EQ(engine.received().closes, 1u);
}

TEST(SimEngine, IgnoresReportsThatAreNotPayloads) {
  // A report is its id, a count of data bytes, then the data. The first three carry 0x55, a valid
  // command, so it is the id or the count that gets them refused.
  const Bytes ignored[] = {
      {0x01, 0x01, 0x55},              // input report id
      {0x02, 0x00, 0x55},              // count 0
      {0x02, 59, 0x55},                // count above 58
      {0x02, 0x05, 0x03, 0x00, 0x00},  // count beyond the report
      {0x02, 0x01, 0x77},              // not a command
      {0x02, 0x03, 0x03, 0x00, 0x01},  // header too short
  };
  Engine engine;
  for (const Bytes& report : ignored) EXPECT_TRUE(engine.Answer(report).empty());
  // Ignored reports must not count as steps, or they would shift the step at which a fault
  // strikes.
  EXPECT_EQ(engine.received().stepsReceived, 0u);
}

TEST(SimEngine, FaultsApplyToTheirStepOnly) {
  using K = Fault::Kind;
  struct Case {
    const char* name;
    Fault fault;
    std::vector<Bytes> ids;  // each answer report's first three bytes
    std::vector<std::chrono::milliseconds> pauses;
    std::size_t answerLength;
  };
  const Case cases[] = {
      {"no answer", {K::NoAnswer, 1}, {}, {}, 0},
      {"status, recovering",
       {K::Status, 1, 0x55, true, 30ms},
       {{1, 1, 0x55}, {1, 1, 0xAA}},
       {0ms, 30ms},
       kSimInputReportLength},
      {"status, not recovering", {K::Status, 1, 0x33, false}, {{1, 1, 0x33}}, {0ms}, 64},
      {"stray reports",
       {K::StrayReports, 1, 0, true, 20ms},
       {{2, 0x3F, 0xAA}, {0xFE, 0x3F, 0xAA}, {1, 1, 0xAA}},
       {0ms, 0ms, 20ms},
       kSimInputReportLength},
      {"oversized", {K::Oversized, 1}, {{1, 1, 0xAA}}, {0ms}, kSimOversizedReportLength},
      {"slow", {K::SlowAnswer, 1, 0, true, 250ms}, {{1, 1, 0xAA}}, {250ms}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(WithFaults({c.fault}));
    ASSERT_EQ(Send(engine, {0x55}).size(), 1u);  // step 0: untouched
    const auto answer = Send(engine, {0x02});    // step 1: the faulty one
    ASSERT_EQ(answer.size(), c.ids.size());
    for (std::size_t i = 0; i < answer.size(); ++i) {
      EXPECT_EQ(Bytes(answer[i].bytes.begin(), answer[i].bytes.begin() + 3), c.ids[i]);
      EXPECT_EQ(answer[i].after, c.pauses[i]);
    }
    if (!answer.empty()) {
      EXPECT_EQ(answer.back().bytes.size(), c.answerLength);
    }
    EXPECT_EQ(Send(engine, Header(0, 0)).size(), 1u);  // step 2: answered again
  }
}

TEST(SimEngine, UnplugFaultSilencesTheStepAndEverythingAfter) {
  // The begin command is step 0, the header step 1 and the two blocks steps 2 and 3, so the fault
  // strikes at the second block.
  Engine engine(WithFaults({{Fault::Kind::Unplug, 3}}));
  Send(engine, {0x02});
  Send(engine, Header(1024, 1));
  EXPECT_EQ(Send(engine, Pattern(512)).size(), 1u);  // step 2
  EXPECT_FALSE(engine.WantsUnplug());
  EXPECT_TRUE(Send(engine, Pattern(512)).empty());  // step 3: gone at its first report
  // The engine only raises this flag. Taking the programmer off the bus and telling the watchers
  // is checked through the backend further down.
  EXPECT_TRUE(engine.WantsUnplug());
  EXPECT_TRUE(Send(engine, {0xFF}).empty());
  // The block that met the fault is not recorded, although its reports were sent.
  EXPECT_EQ(engine.received().blockSizes.size(), 1u);
}

TEST(SimEngine, BaudRateControlReports) {
  Engine engine;
  Bytes query(kReportSize, 0);
  query[0] = 0xFE;
  ASSERT_TRUE(engine.OnGetControlReport(query));
  // The rate is four bytes, highest first, after the report id: 00 01 C2 00 is 115200, the rate
  // before any is set. Below, 00 00 09 60 is 2400.
  EXPECT_EQ(Bytes(query.begin(), query.begin() + 5), (Bytes{0xFE, 0x00, 0x01, 0xC2, 0x00}));

  Bytes set(kReportSize, 0);
  set[0] = 0xFD;
  set[3] = 0x09;
  set[4] = 0x60;
  ASSERT_TRUE(engine.OnSetControlReport(set));
  EXPECT_EQ(engine.received().baudRate, 2400u);
  ASSERT_TRUE(engine.OnGetControlReport(query));
  EXPECT_EQ(Bytes(query.begin(), query.begin() + 5), (Bytes{0xFE, 0x00, 0x00, 0x09, 0x60}));

  // 0xFE reads the rate and 0xFD sets it. With the ids exchanged both calls must fail and the rate
  // must stay as it was.
  query[0] = 0xFD;
  set[0] = 0xFE;
  EXPECT_FALSE(engine.OnGetControlReport(query));
  EXPECT_FALSE(engine.OnSetControlReport(set));
  EXPECT_EQ(engine.received().baudRate, 2400u);
}

TEST(SimFault, ParsesTheShortForm) {
  using K = Fault::Kind;
  struct Case {
    const char* text;
    std::optional<Fault> expected;
  };
  // The form is kind@step, for some kinds with a value after a colon: a hex status with or without
  // 0x, or a delay in decimal milliseconds. Status and stray have defaults, while slow must name
  // its delay and noanswer takes no value. As a status, 0xAA is refused because it is the good
  // answer, and 100 because in hex it exceeds one byte.
  const Case cases[] = {
      {"noanswer@5", Fault{K::NoAnswer, 5}},
      {"unplug@0", Fault{K::Unplug, 0}},
      {"oversized@2", Fault{K::Oversized, 2}},
      {"status@3", Fault{K::Status, 3, 0x55, true, 10ms}},
      {"status@3:0x7e", Fault{K::Status, 3, 0x7E, true, 10ms}},
      {"refuse@3:3C", Fault{K::Status, 3, 0x3C, false}},
      {"stray@1", Fault{K::StrayReports, 1}},
      {"stray@1:40", Fault{K::StrayReports, 1, 0x55, true, 40ms}},
      {"slow@4:200", Fault{K::SlowAnswer, 4, 0x55, true, 200ms}},
      {"slow@4", std::nullopt},
      {"status@3:0xAA", std::nullopt},
      {"status@3:100", std::nullopt},
      {"noanswer@", std::nullopt},
      {"noanswer@-1", std::nullopt},
      {"noanswer@5:1", std::nullopt},
      {"noanswer5", std::nullopt},
      {"hang@5", std::nullopt},
      {"slow@1:9999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto f = ParseFault(c.text);
    ASSERT_EQ(f.has_value(), c.expected.has_value());
    if (!f) continue;
    EXPECT_EQ(f->kind, c.expected->kind);
    EXPECT_EQ(f->step, c.expected->step);
    EXPECT_EQ(f->delay, c.expected->delay);
    // Status and recovery are compared just for the kind whose text sets them: "status" recovers,
    // "refuse" does not.
    if (f->kind == K::Status) {
      EXPECT_EQ(f->status, c.expected->status);
      EXPECT_EQ(f->recover, c.expected->recover);
    }
  }
}

// --- the backend ----------------------------------------------------------------------------

TEST(SimBackend, PlugsAndUnplugsWithEventsOnTheWatcher) {
  SimBackend backend;
  // Watching starts before the first plug, so the list of events below is complete from sim:0 on.
  auto watcher = backend.watch();
  ASSERT_NE(watcher, nullptr);
  EXPECT_FALSE(EventsPending(*watcher, 0ms));

  EXPECT_EQ(backend.Plug(), "sim:0");
  Options named;
  named.serial = "A7";
  EXPECT_EQ(backend.Plug(named), "sim:1");
  // An arrival of some other device reaches the watcher like any other, but it adds nothing to
  // what enumerate returns.
  backend.RaiseUnrelated(DeviceEventKind::Arrival);
  ASSERT_TRUE(EventsPending(*watcher, 0ms));
  backend.Unplug("sim:0");
  backend.Unplug("sim:9");  // unknown: nothing happens

  const auto events = DrainEvents(*watcher);
  // Two plugs, the unrelated arrival and one removal, in the order they happened; a fifth event
  // would mean that unplugging the unknown sim:9 raised one.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, DeviceEventKind::Arrival);
  EXPECT_EQ(events[0].path, "sim:0");
  EXPECT_EQ(events[1].path, "sim:1");
  EXPECT_EQ(events[2].path, "sim:keyboard");
  EXPECT_EQ(events[3].kind, DeviceEventKind::Removal);
  EXPECT_EQ(events[3].path, "sim:0");
  EXPECT_FALSE(EventsPending(*watcher, 0ms));

  const auto attached = backend.enumerate();
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0].path, "sim:1");
  EXPECT_EQ(attached[0].serial, "A7");
  // A new programmer takes the lowest free number, so a path can name another device after an
  // unplug.
  EXPECT_EQ(backend.Plug(), "sim:0");  // the free path again
  EXPECT_EQ(backend.enumerate().size(), 2u);
}

TEST(SimBackend, OpenOutcomes) {
  SimBackend backend;
  backend.Plug();
  Options locked;
  locked.accessible = false;
  backend.Plug(locked);
  // Starts as an error, so the Ok below can only have been set by open.
  HidStatus status = HidStatus::IoError;
  auto connection = backend.open("sim:0", status);
  EXPECT_EQ(status, HidStatus::Ok);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->inputReportLength(), 64u);
  EXPECT_EQ(backend.open("sim:1", status), nullptr);
  EXPECT_EQ(status, HidStatus::PermissionDenied);
  EXPECT_EQ(backend.open("sim:7", status), nullptr);
  EXPECT_EQ(status, HidStatus::NotFound);
}

TEST(SimBackend, SeveralProgrammersKeepTheirOwnReceptions) {
  SimBackend backend;
  const std::string a = backend.Plug(), b = backend.Plug();
  HidStatus status;
  auto ca = backend.open(a, status);
  auto cb = backend.open(b, status);
  std::jthread ta([&] {
    for (const Bytes& r : Frame(Header(7, 0x11))) ca->writeInterrupt(r);
  });
  std::jthread tb([&] {
    for (const Bytes& r : Frame(Header(9, 0x22))) cb->writeInterrupt(r);
  });
  // Both writers must be done before the receptions are read. Left to the end of the scope, the
  // joins would come too late.
  ta.join();
  tb.join();
  // Lengths and chip codes differ between the two, so a header that went to the wrong programmer
  // shows in either check.
  EXPECT_EQ(backend.ReceivedBy(a).announcedLength, 7u);
  EXPECT_EQ(backend.ReceivedBy(b).chipCode, 0x22);
  Bytes buffer(64);
  std::size_t got = 0;
  EXPECT_EQ(ca->readInterrupt(buffer, 1s, got), HidStatus::Ok);
  EXPECT_EQ(cb->readInterrupt(buffer, 1s, got), HidStatus::Ok);
  // The header had one answer and it has been read; a timeout must also report a length of 0.
  EXPECT_EQ(ca->readInterrupt(buffer, 0ms, got), HidStatus::Timeout);
  EXPECT_EQ(got, 0u);
}

TEST(SimConnection, AnswersAreReadAndLongReportsCut) {
  SimBackend backend;
  const auto path = backend.Plug(WithFaults({{Fault::Kind::Oversized, 1}}));
  HidStatus status;
  auto c = backend.open(path, status);
  // Filled with 0xEE so that the bytes compared after the first read can only have come from the
  // report.
  Bytes buffer(kReadBufferSize, 0xEE);
  std::size_t got = 0;
  for (unsigned step = 0; step < 2; ++step) {
    ASSERT_EQ(c->writeInterrupt(Frame(Bytes{0x55})[0]), HidStatus::Ok);
    ASSERT_EQ(c->readInterrupt(buffer, 1s, got), HidStatus::Ok);
    // The second answer carries the fault and is longer than the buffer. The read still succeeds,
    // fills the buffer and reports the buffer's size, not the report's.
    EXPECT_EQ(got, step == 0 ? kSimInputReportLength : kReadBufferSize);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{1, 1, 0xAA}));
  }
}

TEST(SimConnection, AfterUnplugEveryCallFailsAndAWaitingReadEndsAtOnce) {
  SimBackend backend;
  const auto path = backend.Plug();
  HidStatus status;
  auto c = backend.open(path, status);

  // Both are written by the reader thread and read after the join, so they need no lock.
  HidStatus readStatus = HidStatus::Ok;
  std::chrono::steady_clock::duration waited{};
  std::jthread reader([&] {
    Bytes buffer(64);
    std::size_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    readStatus = c->readInterrupt(buffer, 60s, got);
    waited = std::chrono::steady_clock::now() - start;
  });
  // Gives the reader time to be waiting inside the read. Should it start later than that, it still
  // finds the device gone, so the test does not fail by chance.
  std::this_thread::sleep_for(20ms);
  backend.Unplug(path);
  reader.join();
  EXPECT_EQ(readStatus, HidStatus::DeviceGone);
  // Half the read's own limit: far more than a loaded machine needs, yet well short of the 60 s
  // that a read not woken by the unplug would take.
  EXPECT_LT(waited, 30s);

  Bytes buffer(kReportSize, 0);
  std::size_t got = 0;
  // Even with no time to wait, a missing device is reported as gone and not as a timeout.
  EXPECT_EQ(c->readInterrupt(buffer, 0ms, got), HidStatus::DeviceGone);
  EXPECT_EQ(c->writeInterrupt(Frame(Bytes{0x55})[0]), HidStatus::DeviceGone);
  // These are the ids the two control calls accept on a present device, so the failures come from
  // the unplug.
  buffer[0] = 0xFE;
  EXPECT_EQ(c->getControlReport(buffer), HidStatus::DeviceGone);
  buffer[0] = 0xFD;
  EXPECT_EQ(c->setControlReport(buffer), HidStatus::DeviceGone);
  // What a programmer received can still be asked after it is gone, and the write refused above
  // did not count as a connect.
  EXPECT_EQ(backend.ReceivedBy(path).connects, 0u);
}

TEST(SimConnection, AnInterruptEndsAWaitingReadAndEveryLaterOne) {
  SimBackend backend;
  const auto path = backend.Plug();
  HidStatus status;
  auto c = backend.open(path, status);

  auto reader = std::async(std::launch::async, [&] {
    Bytes buffer(64);
    std::size_t got = 0;
    return c->readInterrupt(buffer, 10min, got);
  });
  EXPECT_EQ(reader.wait_for(20ms), std::future_status::timeout);
  c->interruptRead();
  if (reader.wait_for(60s) != std::future_status::ready) {
    backend.Unplug(path);  // lets the read go, so that the test fails rather than hangs
    FAIL() << "the read waited for its limit";
  }
  EXPECT_EQ(reader.get(), HidStatus::Timeout);

  // Writes go on; an answer waiting is not taken, and no read waits any more.
  ASSERT_EQ(c->writeInterrupt(Frame(Bytes{0x55})[0]), HidStatus::Ok);
  Bytes buffer(64);
  std::size_t got = 1;
  EXPECT_EQ(c->readInterrupt(buffer, 10min, got), HidStatus::Timeout);
  EXPECT_EQ(got, 0u);
}

TEST(SimConnection, UnplugFaultTakesTheProgrammerOffTheBus) {
  SimBackend backend;
  auto watcher = backend.watch();
  const auto path = backend.Plug(WithFaults({{Fault::Kind::Unplug, 1}}));
  HidStatus status;
  auto c = backend.open(path, status);
  EXPECT_EQ(c->writeInterrupt(Frame(Bytes{0x55})[0]), HidStatus::Ok);
  // The write that reaches the faulty step already fails; the host does not have to read to find
  // out.
  EXPECT_EQ(c->writeInterrupt(Frame(Bytes{0x02})[0]), HidStatus::DeviceGone);
  EXPECT_TRUE(backend.enumerate().empty());
  const auto events = DrainEvents(*watcher);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, DeviceEventKind::Removal);
  Bytes buffer(64);
  std::size_t got = 0;
  // The answer to the first command was never read, and it is not handed out once the programmer
  // is gone.
  EXPECT_EQ(c->readInterrupt(buffer, 0ms, got), HidStatus::DeviceGone);
}

TEST(SimConnection, TimingModelTakesOneReportTimePerReportEachWay) {
  // Lower bounds only: a loaded machine may be slower, never faster.
  constexpr auto d = 3ms;
  SimBackend backend;
  const auto path = backend.Plug(WithFaults({{Fault::Kind::SlowAnswer, 1, 0, true, 40ms}}, d));
  HidStatus status;
  auto c = backend.open(path, status);
  Bytes buffer(64);
  std::size_t got = 0;

  // A one-report command: one frame out, the answer one frame after it.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(c->writeInterrupt(Frame(Bytes{0x55})[0]), HidStatus::Ok);
  ASSERT_EQ(c->readInterrupt(buffer, 1s, got), HidStatus::Ok);
  EXPECT_GE(std::chrono::steady_clock::now() - start, d);

  // A slow answer comes its pause later on top.
  start = std::chrono::steady_clock::now();
  ASSERT_EQ(c->writeInterrupt(Frame(Bytes{0x02})[0]), HidStatus::Ok);
  ASSERT_EQ(c->readInterrupt(buffer, 1s, got), HidStatus::Ok);
  // The slow answer's 40 ms and one report time of 3 ms: at least 43 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms + d);

  // A 512-byte block: nine reports out, then the answer.
  c->writeInterrupt(Frame(Header(512, 0))[0]);
  ASSERT_EQ(c->readInterrupt(buffer, 1s, got), HidStatus::Ok);
  // The clock starts after the header's answer has been read, so neither its time nor its report
  // is mistaken for the block's.
  start = std::chrono::steady_clock::now();
  for (const Bytes& r : Frame(Pattern(512))) ASSERT_EQ(c->writeInterrupt(r), HidStatus::Ok);
  ASSERT_EQ(c->readInterrupt(buffer, 1s, got), HidStatus::Ok);
  // With 58 data bytes to a report, 512 bytes take eight full reports (464) and a ninth with 48,
  // hence at least 27 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 9 * d);
  EXPECT_EQ(backend.ReceivedBy(path).blockSizes, std::vector<std::size_t>{512});
}

}  // namespace
}  // namespace tessaline::link::sim
