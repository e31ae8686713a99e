#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/durable_file.h"

namespace tessaline {
namespace {

std::atomic<unsigned> temporaryCount{0};

// A new file beside `path`, created by this call (CREATE_NEW: nothing already there is reused).
HANDLE CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = path;
    temporary += L".partial-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(temporaryCount++);
    const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

OsError ReplaceFileDurably(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temporary;
  const HANDLE file = CreateTemporary(path, temporary);
  if (file == INVALID_HANDLE_VALUE) return OsError::Win32(::GetLastError());
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
    DWORD written = 0;
    ok = ::WriteFile(file, content.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  ok = ok && ::FlushFileBuffers(file);
  const DWORD error = ok ? 0 : ::GetLastError();
  ::CloseHandle(file);
  if (!ok) {
    ::DeleteFileW(temporary.c_str());
    return OsError::Win32(error != 0 ? error : ERROR_WRITE_FAULT);
  }
  // One step that replaces the old file, done when it is on the disk: never the old file deleted
  // first, which a crash between would leave with no file at all.
  if (!::MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD moveError = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    return OsError::Win32(moveError);
  }
  return {};
}

// Names are written through (MOVEFILE_WRITE_THROUGH, FlushFileBuffers): no folder to flush.
OsError SyncFolderOf(const std::filesystem::path&) { return {}; }

}  // namespace tessaline
