#include <windows.h>

#include "records/system.h"

namespace tessaline::records {

OsError ReplaceFileDurably(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temporary = path;
  temporary += L".partial";
  const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return OsError::Win32(::GetLastError());
  DWORD written = 0;
  const bool ok =
      ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size() && ::FlushFileBuffers(file);
  // Read before CloseHandle can change it.
  const DWORD error = ok ? 0 : ::GetLastError();
  ::CloseHandle(file);
  if (!ok) {
    ::DeleteFileW(temporary.c_str());
    // A short write can fail the size check without any system error, so a code is supplied.
    return OsError::Win32(error != 0 ? error : ERROR_WRITE_FAULT);
  }
  // Without MOVEFILE_REPLACE_EXISTING the move would fail whenever the target exists.
  if (!::MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD moveError = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    return OsError::Win32(moveError);
  }
  return {};
}

}  // namespace tessaline::records
