#include "backend/backend_choice.h"

namespace tessaline::backend {

BackendChoice ChooseBackend(bool simulate) {
  BackendChoice choice;
  if (simulate) {
    auto simulated = std::make_unique<link::sim::SimBackend>();
    choice.simulated = simulated.get();
    choice.backend = std::move(simulated);
  } else {
    choice.backend = link::MakeSystemBackend();
  }
  return choice;
}

}  // namespace tessaline::backend
