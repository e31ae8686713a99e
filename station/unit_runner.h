#pragma once
// One unit, start to end: the download session (protocol/session.h) on the programmer at a path:
// opened, connected, loaded with the image, its link closed and the device closed, with one
// result.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "link/hid_backend.h"
#include "protocol/session.h"

namespace tessaline::station {

using UnitRun = protocol::SessionResult;
using UnitProgress = protocol::SessionProgress;
using UnitImage = protocol::SessionImage;

struct UnitRunOptions {
  std::chrono::milliseconds ackLimit = link::kDefaultAckTimeout;
  // Ends every wait at once; a link that was connected is still closed, its answer awaited
  // briefly (protocol::kCloseLimitAfterCancel) unless `abandon` ends that wait too.
  std::stop_token cancel;
  std::stop_token abandon;
  // Called on the unit's thread at the start of every step and after each acknowledged block.
  std::function<void(const UnitProgress&)> onProgress;
};

UnitRun RunUnit(link::HidBackend& backend, const std::string& path, const UnitImage& image,
                const UnitRunOptions& options);

}  // namespace tessaline::station
