#include "link/discovery.h"

#include <algorithm>

#include "link/open_claim.h"

namespace tessaline::link {

Failure ConnectResult::failure() const {
  switch (status) {
    case ConnectStatus::Opened:
      return Failure::None;
    case ConnectStatus::NoProgrammer:
      return Failure::NoProgrammer;
    case ConnectStatus::SeveralProgrammers:
      return Failure::SeveralProgrammers;
    case ConnectStatus::PermissionDenied:
      return Failure::PermissionDenied;
    case ConnectStatus::OpenFailed:
      return Failure::OpenFailed;
    case ConnectStatus::InUse:
      return Failure::InUse;
  }
  return Failure::OpenFailed;
}

ConnectResult ConnectDevice(HidBackend& backend, const std::optional<std::string>& path) {
  ConnectResult result;
  result.attached = backend.enumerate();

  const DeviceInfo* chosen = nullptr;
  if (path) {
    const auto it = std::find_if(result.attached.begin(), result.attached.end(),
                                 [&](const DeviceInfo& d) { return d.path == *path; });
    if (it == result.attached.end()) {
      result.status = ConnectStatus::NoProgrammer;
      return result;
    }
    chosen = &*it;
  } else if (result.attached.empty()) {
    result.status = ConnectStatus::NoProgrammer;
    return result;
  } else if (result.attached.size() > 1) {
    result.status = ConnectStatus::SeveralProgrammers;
    return result;
  } else {
    chosen = &result.attached.front();
  }

  result.chosen = *chosen;
  // A programmer this process holds open is left alone (no second open, no second reader), and
  // so is one that another program holds.
  ExclusiveOpen opened = OpenExclusive(backend, chosen->path);
  if (opened.alreadyOpen) {
    result.status = ConnectStatus::OpenFailed;
    result.alreadyOpen = true;
    return result;
  }
  switch (opened.status) {
    case HidStatus::Ok:
      break;
    case HidStatus::PermissionDenied:
      result.status = ConnectStatus::PermissionDenied;
      return result;
    case HidStatus::InUse:
      result.status = ConnectStatus::InUse;
      return result;
    default:
      result.status = ConnectStatus::OpenFailed;
      return result;
  }
  result.programmer =
      std::make_unique<Programmer>(std::move(opened.connection), *chosen, std::move(opened.claim));
  result.status = ConnectStatus::Opened;
  return result;
}

DeviceChangeAction OnDeviceChange(HidBackend& backend, const DeviceEvent& event,
                                  const Programmer* open) {
  switch (event.kind) {
    case DeviceEventKind::Arrival:
      // With a programmer open, an arrival (of anything) changes nothing. Without one, only an
      // arrival that leaves a programmer attached is worth a connect; a keyboard says nothing.
      if (open && !open->Gone()) return DeviceChangeAction::None;
      // Asks only whether at least one is attached. With two, the answer is still TryConnect, and
      // ConnectDevice then reports SeveralProgrammers.
      return backend.enumerate().empty() ? DeviceChangeAction::None
                                         : DeviceChangeAction::TryConnect;
    case DeviceEventKind::Removal: {
      // Gone() is not looked at here, so further removal events can answer Removed again until the
      // owner drops the Programmer.
      if (!open) return DeviceChangeAction::None;
      const std::string& ours = open->info().path;
      if (event.path == ours) return DeviceChangeAction::Removed;
      // A different path does not prove that ours is still there, so the list decides. With A open
      // and B removed, the answer is None while A is listed and Removed once it is not.
      const auto attached = backend.enumerate();
      const bool stillThere = std::any_of(attached.begin(), attached.end(),
                                          [&](const DeviceInfo& d) { return d.path == ours; });
      return stillThere ? DeviceChangeAction::None : DeviceChangeAction::Removed;
    }
  }
  return DeviceChangeAction::None;
}

}  // namespace tessaline::link
