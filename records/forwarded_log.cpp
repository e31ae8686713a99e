#include "records/forwarded_log.h"

#include <algorithm>

#include "records/connection_string.h"

namespace tessaline::records {

ForwardedLog::ForwardedLog(std::unique_ptr<station::UnitLog> log, ForwarderOptions options)
    : log_(std::move(log)), shown_(MaskedConnection(options.connection)) {
  options.changed = [this](const ForwarderStatus& status) {
    const std::lock_guard lock(watchMutex_);
    if (watcher_) watcher_(status);
  };
  forwarder_ = std::make_unique<Forwarder>(std::move(options));
}

ForwardedLog::~ForwardedLog() {
  forwarder_.reset();  // joined before the watcher and the log go
}

station::LogWriteResult ForwardedLog::Append(std::string_view line) {
  const station::LogWriteResult written = log_->Append(line);
  if (written.ok()) forwarder_->Notify();
  return written;
}

ForwarderStatus ForwardedLog::Status() const { return forwarder_->Status(); }

void ForwardedLog::Watch(std::function<void(const ForwarderStatus&)> changed) {
  const std::lock_guard lock(watchMutex_);
  watcher_ = std::move(changed);
  if (watcher_) watcher_(forwarder_->Status());  // where it stands now, then each change
}

ForwarderStatus ForwardedLog::Finish(
    std::stop_token stop, std::chrono::milliseconds limit,
    const std::function<void(const ForwarderStatus&)>& waiting) const {
  ForwarderStatus status;
  const std::chrono::milliseconds first = waiting ? std::min(limit, kFinishQuietly) : limit;
  if (forwarder_->Settle(first, stop, status) || stop.stop_requested() || first == limit) {
    return status;
  }
  waiting(status);
  forwarder_->Settle(limit - first, stop, status);
  return status;
}

}  // namespace tessaline::records
