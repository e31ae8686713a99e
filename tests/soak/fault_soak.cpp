#include "tests/soak/fault_soak.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image/chip_model_table.h"
#include "link/discovery.h"
#include "protocol/session.h"
#include "sim/sim_backend.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSALINE_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSALINE_SOAK_SANITIZED 1
#endif
#endif
#ifdef TESSALINE_SOAK_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace tessaline::soak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
using link::sim::Fault;
using Kind = Fault::Kind;

constexpr std::uint32_t kLargestImage = 130047;
constexpr std::uint32_t kBlockSize = 512;
// How far a slow answer lands before the limit, or after it. Before it leaves more room: an
// answer that should just make it must not miss because a loaded machine woke the reader late.
constexpr Ms kInsideMin{150}, kInsideMax{200};
constexpr Ms kOutsideMin{100}, kOutsideMax{150};
// How much later than its limit a wait may end on a loaded machine (two shared cores, sanitizers).
constexpr Ms kWaitSlack{1000};
// A whole run's allowance on top of its injected delays and limits: the transfer itself.
constexpr Ms kRunOverhead{8000};

const char* KindName(Kind k) {
  switch (k) {
    case Kind::NoAnswer:
      return "noanswer";
    case Kind::Status:
      return "status";
    case Kind::Unplug:
      return "unplug";
    case Kind::StrayReports:
      return "stray";
    case Kind::Oversized:
      return "oversized";
    case Kind::SlowAnswer:
      return "slow";
  }
  return "?";
}

// ---- What is left behind: threads, descriptors, heap bytes --------------------------------

std::size_t EntriesIn(const char* folder) {
  std::size_t n = 0;
  if (DIR* d = opendir(folder)) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;  // includes the descriptor of the listing itself for /proc/self/fd: same each time
}

std::size_t HeapInUse() {
#ifdef TESSALINE_SOAK_SANITIZED
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

struct Resources {
  std::size_t threads = 0, fds = 0, heap = 0;
  static Resources Now() {
    return {EntriesIn("/proc/self/task"), EntriesIn("/proc/self/fd"), HeapInUse()};
  }
};

// A joined thread may stay listed for a moment while the kernel finishes its exit.
Resources SettledResources(const Resources& expected) {
  Resources now = Resources::Now();
  for (int i = 0; i < 50 && now.threads != expected.threads; ++i) {
    std::this_thread::sleep_for(2ms);
    now = Resources::Now();
  }
  return now;
}

// ---- One run's plan --------------------------------------------------------------------------

enum class Step : std::uint8_t { Connect, Begin, Header, Block, Close, None };

const char* StepName(Step s) {
  switch (s) {
    case Step::Connect:
      return "connect";
    case Step::Begin:
      return "begin";
    case Step::Header:
      return "header";
    case Step::Block:
      return "block";
    case Step::Close:
      return "close";
    case Step::None:
      return "none";
  }
  return "?";
}

struct Where {
  Step step = Step::None;
  std::uint32_t block = 0;  // from 1
  friend bool operator==(const Where&, const Where&) = default;
};

std::string Describe(const Where& w) {
  return w.step == Step::Block ? "block " + std::to_string(w.block) : StepName(w.step);
}

struct Plan {
  std::uint32_t length = 0;
  int chipIndex = 0;
  std::uint8_t deviceCode = 0;
  std::chrono::microseconds reportDelay{0};
  std::vector<std::uint8_t> buffer;  // the image, one byte longer than sent at most
  std::uint32_t blocks = 0;
  unsigned closeStep = 0;  // the programmer's step number of the close command
  std::vector<Fault> faults;

  // Derived: the first fatal fault the run reaches, the faults it reaches before that.
  std::optional<Fault> fatal;
  std::vector<Fault> reached;

  Where WhereIs(unsigned step) const {
    if (step == 0) return {Step::Connect};
    if (step == 1) return {Step::Begin};
    if (step == 2) return {Step::Header};
    if (step < closeStep) return {Step::Block, step - 2};
    if (step == closeStep) return {Step::Close};
    return {};
  }
  unsigned StepOf(const Where& w) const {
    switch (w.step) {
      case Step::Connect:
        return 0;
      case Step::Begin:
        return 1;
      case Step::Header:
        return 2;
      case Step::Block:
        return w.block + 2;
      case Step::Close:
        return closeStep;
      case Step::None:
        break;
    }
    return closeStep + 1;
  }
  Ms DelayAt(unsigned step) const {
    for (const Fault& f : faults) {
      if (f.step == step) return f.delay;
    }
    return Ms{0};
  }
};

bool IsFatal(const Fault& f, Ms limit) {
  switch (f.kind) {
    case Kind::NoAnswer:
    case Kind::Unplug:
      return true;
    case Kind::Status:
      return !f.recover || f.delay >= limit;
    case Kind::StrayReports:
    case Kind::SlowAnswer:
      return f.delay >= limit;
    case Kind::Oversized:
      return false;
  }
  return true;
}

// Bytes the programmer takes for an image of `length`: the last block of an image that is not a
// whole number of blocks carries one byte more than what remains.
std::uint32_t BytesOnTheWire(std::uint32_t length) {
  return length % kBlockSize == 0 ? length : length + 1;
}

Plan MakePlan(std::uint64_t seed, unsigned run, Ms limit) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ULL + run);
  const auto uniform = [&](std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
  };
  const auto chance = [&](unsigned percent) { return uniform(0, 99) < percent; };
  const auto nearLimit = [&](bool inside) {
    return inside ? limit - Ms{uniform(kInsideMin.count(), kInsideMax.count())}
                  : limit + Ms{uniform(kOutsideMin.count(), kOutsideMax.count())};
  };
  // Short, just inside the limit, or just past it.
  const auto someDelay = [&] {
    const auto r = uniform(0, 9);
    return r < 5 ? Ms{uniform(0, 30)} : nearLimit(r < 8);
  };

  Plan p;
  static constexpr std::uint32_t kEdges[] = {
      0, 1, 511, 512, 513, 1000, 1023, 1024, 65536, kLargestImage - 1, kLargestImage};
  p.length = chance(20) ? kEdges[uniform(0, std::size(kEdges) - 1)]
                        : static_cast<std::uint32_t>(uniform(0, kLargestImage));
  p.chipIndex = static_cast<int>(uniform(0, image::ChipModelTable::kCount - 1));
  p.deviceCode = image::ChipModelTable::At(p.chipIndex)->deviceCode;
  p.reportDelay = std::chrono::microseconds{chance(20) ? 20 : 0};
  p.buffer.resize(p.length + 1);
  for (auto& b : p.buffer) b = static_cast<std::uint8_t>(rng());
  p.blocks = (p.length + kBlockSize - 1) / kBlockSize;
  p.closeStep = 3 + p.blocks;

  const unsigned faults = chance(25) ? 0 : static_cast<unsigned>(uniform(1, 3));
  while (p.faults.size() < faults) {
    Fault f;
    // The commands are few among the blocks: give them a fair share. One past the close step is
    // a fault the run never reaches.
    f.step = chance(30) ? std::array{0u, 1u, 2u, p.closeStep, p.closeStep + 1}[uniform(0, 4)]
                        : static_cast<unsigned>(uniform(0, p.closeStep));
    if (std::ranges::any_of(p.faults, [&](const Fault& g) { return g.step == f.step; })) continue;
    f.kind = static_cast<Kind>(uniform(0, kFaultKinds - 1));
    switch (f.kind) {
      case Kind::Status:
        do f.status = static_cast<std::uint8_t>(rng());
        while (f.status == 0xAA);
        f.recover = chance(70);
        f.delay = f.recover ? someDelay() : Ms{0};
        break;
      case Kind::StrayReports:
        f.delay = someDelay();
        break;
      case Kind::SlowAnswer:
        f.delay = nearLimit(chance(60));
        break;
      default:
        break;
    }
    p.faults.push_back(f);
  }
  std::ranges::sort(p.faults, {}, &Fault::step);
  for (const Fault& f : p.faults) {
    if (f.step > p.closeStep) break;
    p.reached.push_back(f);
    if (IsFatal(f, limit)) {
      p.fatal = f;
      break;
    }
  }
  return p;
}

std::string Describe(const Plan& p) {
  std::ostringstream s;
  s << "length " << p.length << ", chip " << p.chipIndex << ", report delay "
    << p.reportDelay.count() << " us, faults:";
  if (p.faults.empty()) s << " none";
  for (const Fault& f : p.faults) {
    s << ' ' << KindName(f.kind) << '@' << f.step;
    if (f.kind == Kind::Status)
      s << ":0x" << std::hex << int{f.status} << std::dec << (f.recover ? "+" : "");
    if (f.delay.count() != 0) s << '/' << f.delay.count() << "ms";
  }
  return s.str();
}

// ---- One run ---------------------------------------------------------------------------------

struct Observed {
  protocol::Refusal refusal = protocol::Refusal::None;
  bool opened = false;
  Where failedAt;  // Step::None when everything succeeded
  Failure why = Failure::None;
  std::optional<std::uint8_t> lastOtherStatus;
  std::optional<protocol::StepFailure> stepFailure;
  Clock::duration failingWait{};  // from the start of the failing step to its end
  Clock::duration total{};
  link::sim::Received received;
};

Where WhereOf(const protocol::StepFailure& f) {
  switch (f.step) {
    case protocol::SessionStep::Open:
      return {};
    case protocol::SessionStep::Connect:
      return {Step::Connect};
    case protocol::SessionStep::Begin:
      return {Step::Begin};
    case protocol::SessionStep::Header:
      return {Step::Header};
    case protocol::SessionStep::Block:
      return {Step::Block, f.block};
    case protocol::SessionStep::Close:
      return {Step::Close};
  }
  return {};
}

// Whether `p` is the report that begins the step at `w`. The header's start is not reported of
// its own: it is measured from the begin command's.
bool Begins(const protocol::SessionProgress& p, const Where& w) {
  if (p.ended) return false;
  switch (w.step) {
    case Step::Connect:
      return p.step == protocol::SessionStep::Connect;
    case Step::Begin:
    case Step::Header:
      return p.step == protocol::SessionStep::Begin;
    case Step::Block:
      return p.step == protocol::SessionStep::Block && p.download.blocksDone + 1 == w.block;
    case Step::Close:
      return p.step == protocol::SessionStep::Close;
    case Step::None:
      break;
  }
  return false;
}

// One run through the session the front ends run.
Observed Execute(const Plan& plan, Ms limit) {
  Observed o;
  const auto start = Clock::now();
  link::sim::SimBackend backend;
  link::sim::Options options;
  options.reportDelay = plan.reportDelay;
  options.faults = plan.faults;
  const std::string path = backend.Plug(options);

  struct Report {
    Clock::time_point at;
    protocol::SessionProgress progress;
  };
  std::vector<Report> reports;
  reports.reserve(plan.blocks + 8);
  protocol::SessionOptions session;
  session.ackLimit = limit;
  session.onProgress = [&](const protocol::SessionProgress& p) {
    reports.push_back({Clock::now(), p});
  };
  const protocol::SessionResult r = protocol::RunSession(
      backend, std::nullopt, {plan.buffer, plan.length, plan.deviceCode}, session);

  o.refusal = r.refusal;
  o.opened = r.openStatus == link::ConnectStatus::Opened;
  if (r.failedAt) {
    o.stepFailure = r.failedAt;
    o.failedAt = WhereOf(*r.failedAt);
    o.why = r.failedAt->failure;
    o.lastOtherStatus = r.failedAt->lastOtherStatus;
    // The failing wait ends with the next report: the close step, or the end.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
      if (Begins(reports[i].progress, o.failedAt)) {
        o.failingWait = reports[i + 1].at - reports[i].at;
        break;
      }
    }
  }
  o.received = backend.ReceivedBy(path);
  o.total = Clock::now() - start;
  return o;
}

// A wait that timed out at a step whose answer was due before the limit: on a machine loaded
// enough to wake the reader that late, the run says nothing about the code. Such a run is played
// again once (and said so); anything else that breaks a rule is never played again.
bool LateOnALoadedMachine(const Plan& plan, const Observed& o, Ms limit) {
  if (o.failedAt.step == Step::None || o.why != Failure::Timeout) return false;
  const unsigned step = plan.StepOf(o.failedAt);
  if (plan.fatal && plan.fatal->step <= step) return false;
  const Ms due = plan.DelayAt(step);
  return due > Ms{0} && due < limit;
}

// ---- The rules -------------------------------------------------------------------------------

std::vector<std::string> Check(const Plan& plan, const Observed& o, Ms limit) {
  std::vector<std::string> broken;
  const auto fail = [&](std::string what) { broken.push_back(std::move(what)); };
  // An empty image is refused before the programmer is opened.
  if (plan.length == 0) {
    if (o.refusal != protocol::Refusal::EmptyImage) fail("an empty image was not refused");
    if (o.received.stepsReceived != 0) fail("the programmer received something of an empty image");
    return broken;
  }
  if (!o.opened) {
    fail("the simulated programmer could not be opened");
    return broken;
  }

  Ms injected{0};
  for (const Fault& f : plan.reached) {
    if (!plan.fatal || f.step != plan.fatal->step) injected += f.delay;
  }
  if (o.total > injected + (plan.fatal ? limit : Ms{0}) + kRunOverhead) {
    fail("the run took " + std::to_string(std::chrono::duration_cast<Ms>(o.total).count()) + " ms");
  }

  if (!plan.fatal) {
    if (o.failedAt.step != Step::None) {
      fail("failed at " + Describe(o.failedAt) + " without a fatal fault");
      return broken;
    }
    const auto& rx = o.received;
    if (rx.connects != 1 || rx.begins != 1 || rx.headers != 1 || rx.closes != 1)
      fail("the programmer did not see exactly one connect, begin, header and close");
    if (rx.announcedLength != plan.length) fail("announced length differs");
    if (rx.chipCode != plan.deviceCode) fail("device code differs");
    if (rx.blockSizes.size() != plan.blocks) fail("block count differs");
    const std::uint32_t wire = BytesOnTheWire(plan.length);
    if (rx.image.size() != wire ||
        !std::equal(rx.image.begin(), rx.image.end(), plan.buffer.begin()))
      fail("the reassembled image differs from the one sent");
    return broken;
  }

  const Fault& fatal = *plan.fatal;
  const Where expected = plan.WhereIs(fatal.step);
  if (o.failedAt != expected) {
    fail("expected a failure at " + Describe(expected) + ", got " +
         (o.failedAt.step == Step::None ? std::string("success") : Describe(o.failedAt)));
    return broken;
  }
  if (expected.step == Step::Block && o.stepFailure) {
    const std::uint32_t address = (expected.block - 1) * kBlockSize;
    if (o.stepFailure->address != address || o.stepFailure->blocks != plan.blocks)
      fail("the failed block's address or the block count is wrong");
    // Nothing goes out after a failed block: the programmer has it (unless it vanished when the
    // block began) and nothing after it.
    const std::size_t blocksIn = expected.block - (fatal.kind == Kind::Unplug ? 1 : 0);
    if (o.received.blockSizes.size() != blocksIn) fail("blocks were sent after the failure");
  }
  const Failure why = fatal.kind == Kind::Unplug ? Failure::DeviceGone : Failure::Timeout;
  if (o.why != why) fail("the reason is not the one injected");
  const std::optional<std::uint8_t> status =
      fatal.kind == Kind::Status ? std::optional(fatal.status) : std::nullopt;
  if (o.lastOtherStatus != status) fail("the last refused status is not the one injected");

  // The failing wait: a timeout waits its limit out and not much longer; a vanished programmer
  // is noticed well before the limit would have ended the wait. Before the header's wait comes
  // the begin command's, with whatever delay it had.
  const Ms before = expected.step == Step::Header ? plan.DelayAt(1) : Ms{0};
  const Ms allowed = why == Failure::Timeout ? limit + kWaitSlack : limit / 2;
  if (why == Failure::Timeout && o.failingWait < limit) fail("the wait gave up before its limit");
  if (o.failingWait > before + allowed)
    fail("the failing wait took " +
         std::to_string(std::chrono::duration_cast<Ms>(o.failingWait).count()) + " ms");
  return broken;
}

}  // namespace

SoakFigures RunSoak(const SoakOptions& options, std::ostream& log) {
  SoakFigures figures;
  const auto soakStart = Clock::now();
  // One run before counting: what the first run sets up once for the process (locale, the
  // standard streams' buffers, the allocator's arenas) is not a leak.
  (void)Execute(MakePlan(options.seed, options.firstRun, options.ackLimit), options.ackLimit);

  for (unsigned run = options.firstRun; run < options.firstRun + options.runs; ++run) {
    const Plan plan = MakePlan(options.seed, run, options.ackLimit);
    std::vector<std::string> broken;
    Where failedAt;
    Clock::duration took{};
    for (int attempt = 0; attempt < 2; ++attempt) {
      broken.clear();
      bool late = false;
      const Resources before = Resources::Now();
      {
        const Observed observed = Execute(plan, options.ackLimit);
        failedAt = observed.failedAt;
        took = observed.total;
        broken = Check(plan, observed, options.ackLimit);
        late = !broken.empty() && LateOnALoadedMachine(plan, observed, options.ackLimit);
      }
      const Resources after = SettledResources(before);
      if (after.threads != before.threads)
        broken.push_back(std::to_string(after.threads - before.threads) + " thread(s) left behind");
      if (after.fds != before.fds)
        broken.push_back(std::to_string(after.fds - before.fds) + " descriptor(s) left behind");
      // The messages of a broken rule are on the heap themselves.
      if (broken.empty() && after.heap > before.heap)
        broken.push_back(std::to_string(after.heap - before.heap) + " heap byte(s) left behind");
      if (!late || attempt == 1) break;
      ++figures.replayed;
      log << "run " << run << " of seed " << options.seed << ": an answer due before the limit was "
          << "taken too late (a loaded machine); playing the run again\n";
    }

    ++figures.runs;
    figures.faultsInjected += static_cast<unsigned>(plan.reached.size());
    for (const Fault& f : plan.reached) ++figures.byKind[static_cast<int>(f.kind)];
    if (plan.fatal) ++figures.fatalFaults;
    figures.longest = std::max(figures.longest, took);
    if (broken.empty()) {
      if (plan.length == 0) {
        ++figures.refused;
      } else if (plan.fatal) {
        ++figures.failedAsExpected;
      } else {
        ++figures.succeeded;
        figures.bytesDownloaded += plan.length;
      }
    } else {
      ++figures.violations;
    }
    if (options.verbose || !broken.empty()) {
      log << "run " << run << " of seed " << options.seed << " (" << Describe(plan)
          << "): " << (failedAt.step == Step::None ? "ok" : "failed at " + Describe(failedAt))
          << ", " << std::chrono::duration_cast<Ms>(took).count() << " ms\n";
      for (const std::string& b : broken) log << "  broken: " << b << '\n';
    }
  }
  figures.total = Clock::now() - soakStart;
  return figures;
}

void PrintFigures(const SoakOptions& options, const SoakFigures& f, std::ostream& out) {
  const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<Ms>(d).count(); };
  out << "soak: seed " << options.seed << ", runs " << f.runs << " (" << f.succeeded
      << " succeeded, " << f.failedAsExpected << " failed as injected, " << f.refused
      << " refused as empty, " << f.violations << " broke a rule)\n";
  out << "soak: faults injected " << f.faultsInjected << " (";
  for (int k = 0; k < kFaultKinds; ++k)
    out << (k ? ", " : "") << KindName(static_cast<Kind>(k)) << ' ' << f.byKind[k];
  out << "), runs with a fatal fault " << f.fatalFaults << '\n';
  out << "soak: " << f.replayed << " run(s) played again after a late wake-up; "
      << f.bytesDownloaded << " image bytes downloaded; " << ms(f.total)
      << " ms in all, longest run " << ms(f.longest) << " ms\n";
}

void RestartWithExactHeapFigures(char** argv) {
#ifndef TESSALINE_SOAK_SANITIZED
  // No per-thread caches, and one arena: a thread that finds the arenas busy would otherwise
  // create another, whose bookkeeping counts as in use for good.
  constexpr const char* kNoCache = "glibc.malloc.tcache_count=0:glibc.malloc.arena_max=1";
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables != nullptr && std::strstr(tunables, kNoCache) != nullptr) return;
  const std::string value = tunables ? std::string(tunables) + ":" + kNoCache : kNoCache;
  setenv("GLIBC_TUNABLES", value.c_str(), 1);
  execv("/proc/self/exe", argv);
  std::cerr << "soak: cannot restart with " << kNoCache << ": " << std::strerror(errno) << '\n';
  std::exit(2);
#else
  (void)argv;
#endif
}

bool ParseSoakArguments(int argc, char** argv, SoakOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    std::uint64_t value = 0;
    const char* text = i + 1 < argc ? argv[i + 1] : "";
    const auto [end, ec] = std::from_chars(text, text + std::strlen(text), value);
    if (ec != std::errc() || *end != '\0') {
      std::cerr << "usage: " << argv[0]
                << " [--seed N] [--first N] [--runs N] [--ack-limit-ms N] [--verbose]\n";
      return false;
    }
    ++i;
    if (arg == "--seed") {
      options.seed = value;
    } else if (arg == "--first") {
      options.firstRun = static_cast<unsigned>(value);
    } else if (arg == "--runs") {
      options.runs = static_cast<unsigned>(value);
    } else if (arg == "--ack-limit-ms") {
      options.ackLimit = Ms{value};
    } else {
      std::cerr << "unknown option " << arg << '\n';
      return false;
    }
  }
  return true;
}

}  // namespace tessaline::soak
