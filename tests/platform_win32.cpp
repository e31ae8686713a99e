#include <windows.h>
// after windows.h
#include <psapi.h>

#include <cstdlib>

#include "tests/platform.h"

namespace tessaline::testing {

bool ReadsEveryFile() { return false; }

std::unique_ptr<void, void (*)(void*)> MakeUnreadable(const std::filesystem::path& path) {
  // Share mode 0 refuses other opens for reading until this handle closes.
  const HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed open becomes null, for which unique_ptr never calls the deleter.
  return {held == INVALID_HANDLE_VALUE ? nullptr : held, [](void* h) {
            if (h) ::CloseHandle(h);
          }};
}

bool MakeFifo(const std::filesystem::path&) { return false; }

std::optional<long long> BytesReadSoFar() {
  IO_COUNTERS counters{};
  if (!::GetProcessIoCounters(::GetCurrentProcess(), &counters)) return std::nullopt;
  return static_cast<long long>(counters.ReadTransferCount);
}

std::optional<long long> PeakResidentKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
    return std::nullopt;
  }
  // The counter is in bytes: 3,145,728 becomes 3072 KiB.
  return static_cast<long long>(counters.PeakWorkingSetSize / 1024);
}

void SetEnvironment(const char* name, const char* value) { ::_putenv_s(name, value ? value : ""); }

long ProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace tessaline::testing
