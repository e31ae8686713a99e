#pragma once
// What tests do or expect differently per platform. The functions have one file per platform
// (platform_posix.cpp, platform_win32.cpp), chosen by the build.

#include <filesystem>
#include <memory>
#include <optional>

namespace tessaline::testing {

#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

// True where permissions do not keep this process from reading a file (root on Linux).
bool ReadsEveryFile();

// Keeps the file at `path` from being opened for reading for as long as it lives: without read
// permission on Linux, held open by us without sharing on Windows (as an editor or another tool
// holds a file there). Both refuse an open with EACCES.
std::unique_ptr<void, void (*)(void*)> MakeUnreadable(const std::filesystem::path& path);

// Makes a FIFO at `path`; false where there are none in folders (Windows).
bool MakeFifo(const std::filesystem::path& path);

// Bytes this process has read from files so far, and its peak resident memory in KiB; empty
// where the system does not say.
std::optional<long long> BytesReadSoFar();
std::optional<long long> PeakResidentKiB();

// Sets an environment variable of this process (null `value`: removes it).
void SetEnvironment(const char* name, const char* value);
// This process's id, as the system numbers processes.
long ProcessId();

}  // namespace tessaline::testing
