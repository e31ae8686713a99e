// The fault-injection soak as a test: a bounded number of runs (200 unless told otherwise, see
// fault_soak.h for the options). Fails when any run breaks a rule; each such run is printed with
// its seed and number so that it can be replayed alone.

#include <iostream>

#include "tests/soak/fault_soak.h"

int main(int argc, char** argv) {
  tessaline::soak::RestartWithExactHeapFigures(argv);
  tessaline::soak::SoakOptions options;
  options.seed = 20240611;
  if (!tessaline::soak::ParseSoakArguments(argc, argv, options)) return 2;
  const auto figures = tessaline::soak::RunSoak(options, std::cout);
  tessaline::soak::PrintFigures(options, figures, std::cout);
  return figures.violations == 0 ? 0 : 1;
}
