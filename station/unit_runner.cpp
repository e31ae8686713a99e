/*
 * Runs one download session on the programmer at `path`, handing limits, stop tokens and progress
 * callback through unchanged and returning the session's own result.
 */
#include "station/unit_runner.h"

namespace tessaline::station {

UnitRun RunUnit(link::HidBackend& backend, const std::string& path, const UnitImage& image,
                const UnitRunOptions& options) {
  protocol::SessionOptions session;
  session.ackLimit = options.ackLimit;
  session.cancel = options.cancel;
  session.abandon = options.abandon;
  session.onProgress = options.onProgress;
  return protocol::RunSession(backend, path, image, session);
}

}  // namespace tessaline::station
