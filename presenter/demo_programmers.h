#pragma once
// The simulated programmers that the windows show with --simulate, the same in every view: one
// plugged in shortly after the main window opens, and for the production station a line's worth
// arriving over a minute or two.

#include <chrono>

#include "sim/sim_arrivals.h"
#include "sim/sim_backend.h"

namespace tessaline::presenter {

// The main window's programmer turns up this long after the window opens, as if plugged in.
inline constexpr std::chrono::milliseconds kDemoPlugDelay{700};

// A simulated programmer that answers at the pace of a USB full-speed device.
link::sim::Options DemoProgrammer();

// For the station: programmers plugged in over a minute or two, one of them pulled out in the
// middle of its download.
link::sim::ArrivalPlan DemoArrivals();

// For the station's pictures: nine programmers plugged in within a second and kept plugged in:
// six load, the fourth stops answering at its second block, the seventh refuses its connect
// command, and the last (sim:8) loads slowly enough to be caught loading.
link::sim::ArrivalPlan PictureArrivals();
inline constexpr unsigned kPictureLoaded = 6;
inline constexpr unsigned kPictureFailed = 2;
inline constexpr const char* kPictureLoading = "sim:8";

}  // namespace tessaline::presenter
