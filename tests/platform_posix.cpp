#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/platform.h"

namespace tessaline::testing {

bool ReadsEveryFile() { return ::geteuid() == 0; }

std::unique_ptr<void, void (*)(void*)> MakeUnreadable(const std::filesystem::path& path) {
  std::filesystem::permissions(path, std::filesystem::perms::none);
  // Readable again afterwards, so that the test's folder can be removed.
  return {new std::filesystem::path(path), [](void* held) {
            // A plain function pointer captures nothing, so the path travels as the held pointer.
            auto* file = static_cast<std::filesystem::path*>(held);
            std::error_code ec;
            // The error_code overload keeps a failure here from throwing out of the deleter.
            std::filesystem::permissions(*file, std::filesystem::perms::owner_all, ec);
            delete file;
          }};
}

bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// /proc/self/io "rchar": bytes read through read() and its kind.
std::optional<long long> BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  // If the file did not open, the first read fails and the loop is skipped.
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

std::optional<long long> PeakResidentKiB() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  // Linux already counts this in KiB.
  return usage.ru_maxrss;
}

void SetEnvironment(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

long ProcessId() { return static_cast<long>(::getpid()); }

}  // namespace tessaline::testing
