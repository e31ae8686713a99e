// The unit log on Windows: writes at the file's end, FlushFileBuffers before a record counts as
// written, and no write sharing, so that a second station cannot append to the same file. Nor is
// delete sharing given: the file cannot be deleted, renamed or replaced while the station has it
// open.
//
// The handle has write-data rights, not append rights alone: cutting a failed record back out
// (setting the end of file) needs them. Each write therefore names its offset, the end of file
// as it was before the record; no other writer can move it (no write sharing).

#include "station/unit_log_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "station/log_file.h"
#include "station/unit_log.h"

namespace tessaline::station {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

class Win32LogFile final : public LogFile {
 public:
  Win32LogFile(HANDLE file, std::uint64_t sizeLimit) : file_(file), sizeLimit_(sizeLimit) {}
  ~Win32LogFile() override { ::CloseHandle(file_); }
  Win32LogFile(const Win32LogFile&) = delete;
  Win32LogFile& operator=(const Win32LogFile&) = delete;

  // Never gone: without delete sharing the file keeps its name while it is open.
  End FindEnd() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_, &size)) return {.osError = OsError::Win32(::GetLastError())};
    return {.size = static_cast<std::uint64_t>(size.QuadPart)};
  }

  OsError Write(std::uint64_t before, std::string_view text) override {
    std::size_t done = 0;
    while (done < text.size()) {
      const std::uint64_t at = before + done;
      const std::uint64_t room = sizeLimit_ > at ? sizeLimit_ - at : 0;
      const DWORD chunk = static_cast<DWORD>(
          std::min<std::uint64_t>({text.size() - done, room, std::numeric_limits<DWORD>::max()}));
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD n = 0;
      if (chunk == 0 || !::WriteFile(file_, text.data() + done, chunk, &n, &where) || n == 0) {
        const DWORD error = chunk == 0 ? ERROR_DISK_FULL : ::GetLastError();
        return OsError::Win32(error != 0 ? error : ERROR_WRITE_FAULT);
      }
      done += n;
    }
    return {};
  }

  OsError Truncate(std::uint64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end)) {
      return OsError::Win32(::GetLastError());
    }
    return {};
  }

  OsError Flush() override {
    return ::FlushFileBuffers(file_) ? OsError{} : OsError::Win32(::GetLastError());
  }

 private:
  HANDLE file_;
  const std::uint64_t sizeLimit_;
};

LogOpenResult Problem(LogOpenProblem problem, OsError osError, HANDLE file = INVALID_HANDLE_VALUE) {
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  LogOpenResult result;
  result.problem = problem;
  result.osError = osError;
  return result;
}

LogOpenResult Open(const std::filesystem::path& path, std::uint64_t sizeLimit) {
  if (path.empty()) return Problem(LogOpenProblem::NoDataFolder, {});
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Problem(LogOpenProblem::NotAFile, {});
  }
  const HANDLE file = ::CreateFileW(
      path.c_str(), FILE_WRITE_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return Problem(
        error == ERROR_SHARING_VIOLATION ? LogOpenProblem::InUse : LogOpenProblem::CannotOpen,
        OsError::Win32(error));
  }
  if (::GetFileType(file) != FILE_TYPE_DISK) return Problem(LogOpenProblem::NotAFile, {}, file);

  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    return Problem(LogOpenProblem::CannotOpen, OsError::Win32(::GetLastError()), file);
  }
  char last = '\n';
  if (size.QuadPart > 0) {
    OVERLAPPED at{};
    const ULONGLONG offset = static_cast<ULONGLONG>(size.QuadPart - 1);
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(file, &last, 1, &n, &at) || n != 1) last = '\n';
  }
  return OpenedUnitLog(std::make_unique<Win32LogFile>(file, sizeLimit), last != '\n');
}

}  // namespace

LogOpenResult OpenUnitLog(const std::filesystem::path& path) { return Open(path, kNoLimit); }

LogOpenResult OpenUnitLogWithSizeLimit(const std::filesystem::path& path, std::uint64_t sizeLimit) {
  return Open(path, sizeLimit);
}

std::filesystem::path DefaultUnitLogPath() {
  if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local && *local) {
    return std::filesystem::path(local) / L"tessaline" / L"units.jsonl";
  }
  return {};
}

}  // namespace tessaline::station
