// The unit log on Windows: appending writes, FlushFileBuffers before a record counts as written,
// and no write sharing, so that a second station cannot append to the same file. Nor is delete
// sharing given: the file cannot be deleted, renamed or replaced while the station has it open.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "station/unit_log.h"

namespace tessaline::station {
namespace {

class FileUnitLog final : public UnitLog {
 public:
  explicit FileUnitLog(HANDLE file) : file_(file) {}
  ~FileUnitLog() override { ::CloseHandle(file_); }
  FileUnitLog(const FileUnitLog&) = delete;
  FileUnitLog& operator=(const FileUnitLog&) = delete;

  LogWriteResult Append(std::string_view line) override {
    std::string text(line);
    text += '\n';
    LARGE_INTEGER before{};
    if (!::GetFileSizeEx(file_, &before)) return {static_cast<int>(::GetLastError())};
    std::size_t done = 0;
    while (done < text.size()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(text.size() - done);
      if (!::WriteFile(file_, text.data() + done, chunk, &n, nullptr) || n == 0) {
        const DWORD error = ::GetLastError();
        TakeBack(before);
        return {static_cast<int>(error != 0 ? error : ERROR_WRITE_FAULT)};
      }
      done += n;
    }
    if (!::FlushFileBuffers(file_)) {
      const DWORD error = ::GetLastError();
      TakeBack(before);
      return {static_cast<int>(error)};
    }
    return {};
  }

 private:
  void TakeBack(LARGE_INTEGER size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile = size;
    ::SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end);
  }

  HANDLE file_;
};

LogOpenResult Problem(LogOpenProblem problem, int osError, HANDLE file = INVALID_HANDLE_VALUE) {
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  LogOpenResult result;
  result.problem = problem;
  result.osError = osError;
  return result;
}

}  // namespace

LogOpenResult OpenUnitLog(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Problem(LogOpenProblem::NotAFile, 0);
  }
  const HANDLE file = ::CreateFileW(
      path.c_str(),
      FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return Problem(
        error == ERROR_SHARING_VIOLATION ? LogOpenProblem::InUse : LogOpenProblem::CannotOpen,
        static_cast<int>(error));
  }
  if (::GetFileType(file) != FILE_TYPE_DISK) return Problem(LogOpenProblem::NotAFile, 0, file);

  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    return Problem(LogOpenProblem::CannotOpen, static_cast<int>(::GetLastError()), file);
  }
  auto log = std::make_unique<FileUnitLog>(file);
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

std::filesystem::path DefaultUnitLogPath() {
  if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local && *local) {
    return std::filesystem::path(local) / L"tessaline" / L"units.jsonl";
  }
  return "units.jsonl";
}

}  // namespace tessaline::station
