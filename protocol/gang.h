#pragma once
// A gang download: the same image into several programmers at once, as a production line does
// with a hub full of them. Each programmer gets a worker of its own that runs one session
// (protocol/session.h) with its own time limits and its own result. A programmer that fails
// (unplugged, silent, refused) ends only its own session; the others go on. A single download is
// a gang of one.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/hid_backend.h"
#include "protocol/session.h"

namespace tessaline::protocol {

struct GangOptions {
  // Limit of each wait for an acknowledgement, for each programmer on its own.
  std::chrono::milliseconds ackLimit = link::kDefaultAckTimeout;
  // Cancels every session (see SessionOptions): each wait ends at once, and each link that was
  // connected is closed with the close command.
  std::stop_token cancel;
  // Ends the wait for those close commands' answers at once.
  std::stop_token abandon;
  // Called on the worker of programmer `member` (its index in the list given). Workers call it
  // concurrently: the callee synchronises what it shares.
  std::function<void(std::size_t member, const SessionProgress&)> onProgress;
  std::function<void(std::size_t member, const link::Programmer&)> beforeClosing;
};

// Runs one session per programmer, in parallel, and returns when all have ended, with one result
// per programmer in the order given. A programmer is given by its path, or by none for "the
// single attached one". Paths should be distinct: a path given twice fails as already open.
std::vector<SessionResult> RunGang(link::HidBackend& backend,
                                   std::span<const std::optional<std::string>> programmers,
                                   const SessionImage& image, const GangOptions& options = {});
std::vector<SessionResult> RunGang(link::HidBackend& backend, std::span<const std::string> paths,
                                   const SessionImage& image, const GangOptions& options = {});

// The member whose failure speaks for the whole gang: the first in the order given that failed
// (not the first to fail in time), or results.size() when all succeeded.
std::size_t FirstFailed(std::span<const SessionResult> results);

}  // namespace tessaline::protocol
