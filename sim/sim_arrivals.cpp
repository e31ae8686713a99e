/*
 * Turns a plan into fixed plug-in times and plays them on a SimBackend. ArrivalTimes and
 * ArrivalOptions work out when and with what options each programmer comes. RunArrivals loops over
 * them: it plugs in what is due, unplugs what the host released long enough ago, and sleeps until
 * the next due moment or host action. StartArrivals runs that loop on the backend's own thread,
 * and ArrivalsDone reads the flag set once it returns.
 */
#include "sim/sim_arrivals.h"

#include <algorithm>
#include <string>

namespace tessaline::link::sim {
namespace {

using Clock = std::chrono::steady_clock;

// splitmix64: the same numbers on every platform, unlike the standard distributions.
class Numbers {
 public:
  explicit Numbers(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high].
  std::chrono::milliseconds Between(std::chrono::milliseconds low, std::chrono::milliseconds high) {
    if (high <= low) return low;
    // Both ends count: 300 to 1500 ms gives a span of 1201, so the remainder adds 0 to 1200.
    const auto span = static_cast<std::uint64_t>((high - low).count()) + 1;
    return low + std::chrono::milliseconds(static_cast<long long>(Next() % span));
  }

 private:
  std::uint64_t state_;
};

}  // namespace

std::vector<std::chrono::milliseconds> ArrivalTimes(const ArrivalPlan& plan) {
  Numbers numbers(plan.seed);
  std::vector<std::chrono::milliseconds> times;
  times.reserve(plan.count);
  auto at = plan.first;
  for (unsigned k = 0; k < plan.count; ++k) {
    if (k > 0) {
      // Zero is tested first because the remainder would divide by it; with 3, about one draw in
      // three comes together.
      const bool together = plan.togetherEvery > 0 && numbers.Next() % plan.togetherEvery == 0;
      at += together ? numbers.Between({}, plan.together)
                     : numbers.Between(plan.shortestGap, plan.longestGap);
    }
    times.push_back(at);
  }
  return times;
}

Options ArrivalOptions(const ArrivalPlan& plan, unsigned k) {
  Options options = k < plan.programmers.size() ? plan.programmers[k] : Options{};
  // Plug would build a serial from the bus number, which is reused, and RunArrivals needs this
  // serial to equal the one on the bus.
  if (options.serial.empty()) options.serial = "SIM" + std::to_string(1000 + k);
  return options;
}

void RunArrivals(SimBackend& backend, const ArrivalPlan& plan, std::stop_token stop) {
  const auto start = Clock::now();
  const auto times = ArrivalTimes(plan);
  // The planned programmers attached now, by serial (a path may come back for the next one).
  struct Attached {
    std::string path;
    std::string serial;
  };
  std::vector<Attached> attached;
  unsigned next = 0;
  while (!stop.stop_requested()) {
    // Read before looking at the bus, so that a host action during this pass makes WaitForHost
    // return at once.
    const std::uint64_t seen = backend.HostActivity();
    const auto now = Clock::now();
    for (; next < plan.count && start + times[next] <= now; ++next) {
      const Options options = ArrivalOptions(plan, next);
      attached.push_back({backend.Plug(options), options.serial});
    }

    // One that unplugged itself (a fault) is no longer ours to unplug.
    const std::vector<DeviceInfo> onBus = backend.enumerate();
    std::erase_if(attached, [&](const Attached& a) {
      return std::none_of(onBus.begin(), onBus.end(), [&](const DeviceInfo& d) {
        return d.path == a.path && d.serial == a.serial;
      });
    });

    auto wake = next < plan.count ? start + times[next] : Clock::time_point::max();
    for (auto it = attached.begin(); it != attached.end();) {
      const auto released = backend.ReleasedAt(it->path);
      if (released && *released + plan.linger <= now) {
        backend.Unplug(it->path);
        it = attached.erase(it);
        continue;
      }
      // A programmer still open or never opened sets no wake time; the host's next action ends the
      // wait instead.
      if (released) wake = std::min(wake, *released + plan.linger);
      ++it;
    }
    if (next == plan.count && attached.empty()) return;
    // Nothing due: woken by the host (or the stop), looked at again within the hour anyway.
    backend.WaitForHost(seen, std::min(wake, now + std::chrono::hours(1)), stop);
  }
}

void StartArrivals(SimBackend& backend, ArrivalPlan plan) {
  // RunBeside ignores a second call, so a later plan is dropped.
  backend.RunBeside([&backend, plan = std::move(plan)](std::stop_token stop) {
    RunArrivals(backend, plan, stop);
  });
}

bool ArrivalsDone(const SimBackend& backend) { return backend.BesideDone(); }

}  // namespace tessaline::link::sim
