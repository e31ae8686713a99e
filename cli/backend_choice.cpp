/*
 * Hands the caller sole ownership of a backend, the simulated one with its programmer already
 * plugged in.
 */
#include "cli/backend_choice.h"

namespace tessaline::cli {

std::unique_ptr<link::HidBackend> MakeBackend(bool simulate, link::sim::Options options) {
  if (!simulate) return link::MakeHidapiBackend();
  auto backend = std::make_unique<link::sim::SimBackend>();
  backend->Plug(std::move(options));
  return backend;
}

}  // namespace tessaline::cli
