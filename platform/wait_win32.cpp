// The portable wait on Windows: WaitForMultipleObjects over handles; the wake signal is a
// manual-reset event (SetEvent may be called from any thread, the console control handler's
// included).

#include <windows.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "link/wait.h"

namespace tessaline::link {
namespace {

HANDLE AsHandle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// The longest single wait WaitForMultipleObjects takes below INFINITE; a longer limit is waited
// out in several.
constexpr long long kLongestSlice = 0x7FFFFFFF;

}  // namespace

WaitAnyResult WaitAny(std::span<const Waitable> objects, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::clamp(limit, std::chrono::milliseconds{0}, kNoLimit);
  std::vector<HANDLE> handles;
  std::vector<std::size_t> index;
  handles.reserve(objects.size());
  index.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!objects[i].valid()) continue;
    handles.push_back(AsHandle(objects[i].native));
    index.push_back(i);
  }
  if (handles.size() > MAXIMUM_WAIT_OBJECTS) {
    return {WaitAnyOutcome::Failed, 0, OsError::Win32(ERROR_INVALID_PARAMETER)};
  }
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const long long ms = std::clamp<long long>(left.count(), 0, kLongestSlice);
    if (handles.empty()) {
      // Nothing to wait on (as poll with no descriptors): only the limit ends the wait.
      if (ms == 0) return {WaitAnyOutcome::TimedOut, 0, {}};
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      continue;
    }
    const DWORD r = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                             FALSE, static_cast<DWORD>(ms));
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size()) {
      return {WaitAnyOutcome::Ready, index[r - WAIT_OBJECT_0], {}};
    }
    // A mutex whose owner ended without releasing it: it is ours now, so it is ready.
    if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + handles.size()) {
      return {WaitAnyOutcome::Ready, index[r - WAIT_ABANDONED_0], {}};
    }
    if (r == WAIT_TIMEOUT) {
      if (left.count() <= 0) return {WaitAnyOutcome::TimedOut, 0, {}};
      continue;  // woke a little early (timer resolution), or a slice of a longer limit ended
    }
    return {WaitAnyOutcome::Failed, 0, OsError::Win32(::GetLastError())};
  }
}

WakeSignal::WakeSignal() : handles_{Waitable::kNone, Waitable::kNone} {
  if (HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    handles_[0] = reinterpret_cast<std::intptr_t>(event);
  }
}

WakeSignal::~WakeSignal() {
  if (handles_[0] != Waitable::kNone) ::CloseHandle(AsHandle(handles_[0]));
}

void WakeSignal::Raise() noexcept {
  if (handles_[0] != Waitable::kNone) ::SetEvent(AsHandle(handles_[0]));
}

void WakeSignal::Clear() noexcept {
  if (handles_[0] != Waitable::kNone) ::ResetEvent(AsHandle(handles_[0]));
}

bool WakeSignal::Raised() const noexcept {
  return handles_[0] != Waitable::kNone &&
         ::WaitForSingleObject(AsHandle(handles_[0]), 0) == WAIT_OBJECT_0;
}

Waitable WakeSignal::waitable() const noexcept { return {handles_[0]}; }

}  // namespace tessaline::link
