#pragma once
// One unit, start to end: the programmer at a path opened, connected, loaded with the image, its
// link closed and the device closed, with one result. The one place where the station meets the
// protocol's run of a single programmer.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "link/hid_backend.h"
#include "protocol/gang.h"

namespace tessaline::station {

using UnitRun = protocol::GangMemberResult;
using UnitProgress = protocol::GangProgress;
using UnitImage = protocol::GangImage;

struct UnitRunOptions {
  std::chrono::milliseconds ackLimit = link::kDefaultAckTimeout;
  // Ends every wait at once; a link that was connected is still closed.
  std::stop_token cancel;
  // Called on the unit's thread at each change of stage and after each acknowledged block.
  std::function<void(const UnitProgress&)> onProgress;
};

UnitRun RunUnit(link::HidBackend& backend, const std::string& path, const UnitImage& image,
                const UnitRunOptions& options);

// The step a failed run stopped at, as the unit log names it: open, connect, begin, header,
// block or close ("" when it succeeded).
std::string_view FailedStepName(const UnitRun& run);

}  // namespace tessaline::station
