/*
 * Hands a front end either a simulated backend or the system's.
 */
#include "sim/backend_choice.h"

namespace tessaline::link::sim {

BackendChoice ChooseBackend(bool simulate) {
  BackendChoice choice;
  if (simulate) {
    auto simulated = std::make_unique<SimBackend>();
    // Taken before the move empties the local pointer.
    choice.simulated = simulated.get();
    choice.backend = std::move(simulated);
  } else {
    choice.backend = MakeSystemBackend();
  }
  return choice;
}

}  // namespace tessaline::link::sim
