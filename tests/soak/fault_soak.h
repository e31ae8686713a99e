#pragma once
// The fault-injection soak: many download sessions (protocol::RunSession, what every front end
// runs) of random sizes and chip models against the simulated programmer, with faults injected
// at random steps (no answer, other statuses, unplugging, stray reports, oversized reports,
// answers just inside or just past the time limit). Every run is
// checked on its own: it succeeds exactly when no fatal fault was reached; on success the
// programmer holds what was sent; on failure the result names the step and the reason; no wait
// outlasts its limit; no thread, file descriptor or heap byte is left behind.
//
// A run is fully given by (seed, run number), so a failure printed as "run 17 of seed 42" is
// replayed with --seed 42 --first 17 --runs 1.

#include <array>
#include <chrono>
#include <cstdint>
#include <iosfwd>

namespace tessaline::soak {

struct SoakOptions {
  std::uint64_t seed = 1;
  unsigned firstRun = 0;
  unsigned runs = 200;
  // The limit of every wait for an acknowledgement. Slow answers come 150 ms to 200 ms before it
  // or 100 ms to 150 ms after it.
  std::chrono::milliseconds ackLimit{400};
  bool verbose = false;  // one line per run
};

inline constexpr int kFaultKinds = 6;  // in the order of link::sim::Fault::Kind

struct SoakFigures {
  unsigned runs = 0;
  unsigned succeeded = 0;
  unsigned failedAsExpected = 0;
  unsigned refused = 0;                        // empty images, refused before anything was sent
  unsigned violations = 0;                     // runs that broke a rule
  unsigned replayed = 0;                       // runs played again after a late wake-up
  unsigned faultsInjected = 0;                 // faults planned at a step the run reaches
  unsigned fatalFaults = 0;                    // runs whose plan holds a fatal fault
  std::array<unsigned, kFaultKinds> byKind{};  // faults injected, per kind
  std::uint64_t bytesDownloaded = 0;           // image bytes of the successful runs
  std::chrono::steady_clock::duration total{}, longest{};
};

// Runs the soak, writing a line for every broken rule (and, if verbose, for every run) to `log`.
SoakFigures RunSoak(const SoakOptions& options, std::ostream& log);

// Prints the figures in a few lines.
void PrintFigures(const SoakOptions& options, const SoakFigures& figures, std::ostream& out);

// Heap bytes are counted with the allocator's own figures. glibc keeps freed blocks in per-thread
// caches and makes new arenas when threads contend, and counts both as in use; the soak programs
// call this first, and it starts the program again with the caches off and a single arena
// (sanitizer builds count exactly anyway).
void RestartWithExactHeapFigures(char** argv);

// Reads --seed N, --first N, --runs N, --ack-limit-ms N and --verbose; false (with a message on
// stderr) for anything else.
bool ParseSoakArguments(int argc, char** argv, SoakOptions& options);

}  // namespace tessaline::soak
