// The acknowledgement hand-over: how soon a waiter returns once an input report has arrived, and
// what a waiter costs in CPU while the programmer takes its time to answer.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/cpu_time.h"
#include "link/programmer.h"
#include "tests/link/fake_device.h"

namespace {

using namespace std::chrono_literals;
using tessaline::link::AckOutcome;
using tessaline::link::DeviceInfo;
using tessaline::link::Programmer;
using tessaline::link::testing::FakeConnection;
using tessaline::link::testing::FakeDevice;
using Clock = std::chrono::steady_clock;

// Latency from the moment a report is handed to the device's read to the moment WaitForAck
// returns on the waiting thread: the receive thread's wake-up, the mailbox and the waiter's
// wake-up. Counters: median and 99th percentile in microseconds.
void BM_AckHandOver(benchmark::State& state) {
  auto device = std::make_shared<FakeDevice>();
  Programmer programmer(std::make_unique<FakeConnection>(device),
                        DeviceInfo{"bench", "", "", true});
  const std::vector<std::uint8_t> command{0x55};

  std::mutex m;
  std::condition_variable cv;
  int requested = 0;
  bool quit = false;
  std::atomic<Clock::rep> sentAt{0};
  std::jthread answerer([&] {
    int served = 0;
    for (;;) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return quit || requested > served; });
      if (quit) return;
      ++served;
      lock.unlock();
      // Let the waiter block first, as it does while a real programmer works.
      std::this_thread::sleep_for(200us);
      sentAt.store(Clock::now().time_since_epoch().count());
      device->Inject({1, 1, 0xAA});
    }
  });

  std::vector<double> samples;
  for (auto _ : state) {
    programmer.SendPayload(command);
    {
      std::lock_guard lock(m);
      ++requested;
    }
    cv.notify_one();
    const auto result = programmer.WaitForAck(5s);
    const auto returned = Clock::now();
    if (result.outcome != AckOutcome::Acknowledged) {
      state.SkipWithError("no acknowledgement");
      break;
    }
    const double us = std::chrono::duration<double, std::micro>(
                          returned - Clock::time_point(Clock::duration(sentAt.load())))
                          .count();
    samples.push_back(us);
    state.SetIterationTime(us * 1e-6);
  }
  {
    std::lock_guard lock(m);
    quit = true;
  }
  cv.notify_one();
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}
BENCHMARK(BM_AckHandOver)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A waiter that waits one second for an answer that never comes: CPU used by the waiting thread,
// and by the whole process over that second (the receive thread's timed reads included).
void BM_WaitOneSecond(benchmark::State& state) {
  auto device = std::make_shared<FakeDevice>();
  Programmer programmer(std::make_unique<FakeConnection>(device),
                        DeviceInfo{"bench", "", "", true});
  double waiterCpu = 0, processCpu = 0;
  for (auto _ : state) {
    programmer.SendPayload(std::vector<std::uint8_t>{0x55});
    const double thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto result = programmer.WaitForAck(1s);
    waiterCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    processCpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    if (result.outcome != AckOutcome::TimedOut) state.SkipWithError("unexpected answer");
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["waiter_cpu_us"] = waiterCpu / n * 1e6;
  state.counters["process_cpu_us"] = processCpu / n * 1e6;
}
BENCHMARK(BM_WaitOneSecond)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
