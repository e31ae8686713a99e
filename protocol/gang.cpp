/*
 * Runs one session per programmer, each on its own thread, and gathers the results by index. The
 * workers share the backend, the image and the options by reference, so these must outlive the
 * call. The results need no lock, because each worker writes only its own element.
 */
#include "protocol/gang.h"

#include <algorithm>
#include <thread>

namespace tessaline::protocol {

std::vector<SessionResult> RunGang(link::HidBackend& backend,
                                   std::span<const std::optional<std::string>> programmers,
                                   const SessionImage& image, const GangOptions& options) {
  // Sized before any worker starts and not resized afterwards, so the element a worker assigns
  // cannot move.
  std::vector<SessionResult> results(programmers.size());
  {
    std::vector<std::jthread> workers;
    workers.reserve(programmers.size());
    for (std::size_t i = 0; i < programmers.size(); ++i) {
      // The index is captured by value because the loop variable changes while the workers run.
      workers.emplace_back([&, i] {
        SessionOptions session;
        session.ackLimit = options.ackLimit;
        session.cancel = options.cancel;
        session.abandon = options.abandon;
        if (options.onProgress) {
          session.onProgress = [&, i](const SessionProgress& p) { options.onProgress(i, p); };
        }
        if (options.beforeClosing) {
          session.beforeClosing = [&, i](const link::Programmer& p) {
            options.beforeClosing(i, p);
          };
        }
        results[i] = RunSession(backend, programmers[i], image, session);
      });
    }
    // Leaving the scope joins every worker.
  }
  return results;
}

std::vector<SessionResult> RunGang(link::HidBackend& backend, std::span<const std::string> paths,
                                   const SessionImage& image, const GangOptions& options) {
  const std::vector<std::optional<std::string>> programmers(paths.begin(), paths.end());
  return RunGang(backend, programmers, image, options);
}

std::size_t FirstFailed(std::span<const SessionResult> results) {
  // With results ok, failed, failed this gives 1; an empty list gives 0, which equals its size.
  const auto it =
      std::find_if(results.begin(), results.end(), [](const SessionResult& r) { return !r.ok(); });
  return static_cast<std::size_t>(it - results.begin());
}

}  // namespace tessaline::protocol
