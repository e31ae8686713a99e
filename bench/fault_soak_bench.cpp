// The fault-injection soak, long: as many runs as asked (--runs, 2000 by default) with a seed
// from the clock unless one is given, and the figures at the end. Same rules as the soak test.
//
//   build/bench/fault_soak_bench --runs 10000
//   build/bench/fault_soak_bench --seed 42 --first 17 --runs 1 --verbose   (replay one run)

#include <chrono>
#include <iostream>

#include "tests/soak/fault_soak.h"

int main(int argc, char** argv) {
  tessaline::soak::RestartWithExactHeapFigures(argv);
  tessaline::soak::SoakOptions options;
  options.runs = 2000;
  options.seed =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  if (!tessaline::soak::ParseSoakArguments(argc, argv, options)) return 2;
  std::cout << "soak: seed " << options.seed << '\n' << std::flush;
  const auto figures = tessaline::soak::RunSoak(options, std::cout);
  tessaline::soak::PrintFigures(options, figures, std::cout);
  return figures.violations == 0 ? 0 : 1;
}
