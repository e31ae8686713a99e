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

#include "station/unit_log.h"

namespace tessaline::station {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

class FileUnitLog final : public UnitLog {
 public:
  FileUnitLog(HANDLE file, std::uint64_t sizeLimit) : file_(file), sizeLimit_(sizeLimit) {}
  ~FileUnitLog() override { ::CloseHandle(file_); }
  FileUnitLog(const FileUnitLog&) = delete;
  FileUnitLog& operator=(const FileUnitLog&) = delete;

  LogWriteResult Append(std::string_view line) override {
    std::string text;
    // A record whose take-back failed left part of its line: end that line first, so that this
    // record starts a line of its own.
    if (cutLineLeft_) text += '\n';
    text += line;
    text += '\n';
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_, &size)) return {OsError::Win32(::GetLastError())};
    const auto before = static_cast<std::uint64_t>(size.QuadPart);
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
        return Failed(before, OsError::Win32(error != 0 ? error : ERROR_WRITE_FAULT));
      }
      done += n;
    }
    if (!::FlushFileBuffers(file_)) return Failed(before, OsError::Win32(::GetLastError()));
    cutLineLeft_ = false;
    return {};
  }

 private:
  // Takes the record's part back out of the file. When that fails too, the part stays, and the
  // next record ends its line first.
  LogWriteResult Failed(std::uint64_t size, OsError error) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    const bool takenBack =
        ::SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end) != 0 &&
        ::FlushFileBuffers(file_) != 0;
    if (!takenBack) cutLineLeft_ = true;
    return {error};
  }

  HANDLE file_;
  const std::uint64_t sizeLimit_;
  bool cutLineLeft_ = false;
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
  auto log = std::make_unique<FileUnitLog>(file, sizeLimit);
  bool endedCutLine = false;
  if (size.QuadPart > 0) {
    char last = '\n';
    OVERLAPPED at{};
    const ULONGLONG offset = static_cast<ULONGLONG>(size.QuadPart - 1);
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(file, &last, 1, &n, &at) || n != 1) last = '\n';
    if (last != '\n') {
      // An empty record: Append adds the line end the cut-off line lacks.
      const LogWriteResult ended = log->Append("");
      if (!ended.ok()) return Problem(LogOpenProblem::CannotWrite, ended.osError);
      endedCutLine = true;
    }
  }
  LogOpenResult result;
  result.log = std::move(log);
  result.endedCutLine = endedCutLine;
  return result;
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
