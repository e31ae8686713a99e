#pragma once
// Simulated programmers that arrive over time, as on a production line: plugged in one after
// another (now and then a few at once), each unplugged a while after the host is done with it.
// A test and demo aid for whatever waits for programmers to be plugged in.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "sim/sim_backend.h"
#include "sim/sim_programmer.h"

namespace tessaline::link::sim {

struct ArrivalPlan {
  unsigned count = 0;
  // The options of the k-th programmer to arrive (from 0); missing ones take the defaults. The
  // serial, when empty, is made up from k ("SIM1000" + k), so that every unit has its own.
  std::vector<Options> programmers;
  // The first arrives this long after the start.
  std::chrono::milliseconds first{200};
  // Each next one after a pause between these two; one in `togetherEvery` comes (nearly) at once
  // with the one before it, within `together`.
  std::chrono::milliseconds shortestGap{300};
  std::chrono::milliseconds longestGap{1500};
  unsigned togetherEvery = 3;
  std::chrono::milliseconds together{50};
  // Unplugged this long after the host closed its last connection to it (the operator takes the
  // loaded programmer out of the hub).
  std::chrono::milliseconds linger{500};
  // The same seed gives the same times.
  std::uint32_t seed = 1;
};

// When each programmer of `plan` is plugged in, counted from the start; never decreasing.
std::vector<std::chrono::milliseconds> ArrivalTimes(const ArrivalPlan& plan);

// The options the k-th programmer of `plan` is plugged in with.
Options ArrivalOptions(const ArrivalPlan& plan, unsigned k);

// Plays `plan` on `backend` on the calling thread until every programmer has come and gone, or
// `stop`.
void RunArrivals(SimBackend& backend, const ArrivalPlan& plan, std::stop_token stop);

// Plays `plan` on `backend` on a thread of the backend (SimBackend::RunBeside) that ends with the
// plan or with the backend. Once per backend.
void StartArrivals(SimBackend& backend, ArrivalPlan plan);
// Every programmer planned by StartArrivals has been plugged in and unplugged again.
bool ArrivalsDone(const SimBackend& backend);

}  // namespace tessaline::link::sim
