#pragma once
// The backend choice lives in backend/backend_choice.h. This name is kept, with the old namespace,
// only until the window programs include that header.

#include "backend/backend_choice.h"

namespace tessaline::link::sim {

using backend::BackendChoice;
using backend::ChooseBackend;

}  // namespace tessaline::link::sim
