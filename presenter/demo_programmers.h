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

// For the station's pictures: twenty programmers for the sixteen slots, plugged in within a few
// seconds and kept plugged in: most load, the fourth stops answering at its second block, the
// seventh refuses its connect command, the tenth is pulled out mid-way (a waiting one takes its
// slot), two (sim:8 among them) load slowly enough to be caught loading, and the last wait for a
// slot. The picture is taken once at least this many are loaded and failed.
link::sim::ArrivalPlan PictureArrivals();
inline constexpr unsigned kPictureLoaded = 11;
inline constexpr unsigned kPictureFailed = 3;
inline constexpr const char* kPictureLoading = "sim:8";

}  // namespace tessaline::presenter
