// The rules of a record in the unit log, the same on every platform.

#include <cerrno>
#include <string>
#include <utility>

#include "station/log_file.h"

namespace tessaline::station {
namespace {

class FileUnitLog final : public UnitLog {
 public:
  explicit FileUnitLog(std::unique_ptr<LogFile> file) : file_(std::move(file)) {}

  LogWriteResult Append(std::string_view line) override {
    std::string text;
    // A record whose take-back failed left part of its line: end that line first, so that this
    // record starts a line of its own.
    if (cutLineLeft_) text += '\n';
    text += line;
    text += '\n';
    const LogFile::End end = file_->FindEnd();
    if (end.osError.failed()) return {end.osError};
    if (end.gone) return {.osError = OsError::Errno(ENOENT), .gone = true};
    if (const OsError error = file_->Write(end.size, text); error.failed()) {
      return Failed(end.size, error);
    }
    if (const OsError error = file_->Flush(); error.failed()) return Failed(end.size, error);
    cutLineLeft_ = false;
    return {};
  }

 private:
  // Takes the record's part back out of the file. When that fails too, the part stays, and the
  // next record ends its line first.
  LogWriteResult Failed(std::uint64_t size, OsError error) {
    if (file_->Truncate(size).failed() || file_->Flush().failed()) cutLineLeft_ = true;
    return {error};
  }

  std::unique_ptr<LogFile> file_;
  bool cutLineLeft_ = false;
};

}  // namespace

LogOpenResult OpenedUnitLog(std::unique_ptr<LogFile> file, bool endCutLine) {
  LogOpenResult result;
  result.log = std::make_unique<FileUnitLog>(std::move(file));
  if (endCutLine) {
    // An empty record: Append adds the line end the cut-off line lacks.
    const LogWriteResult ended = result.log->Append("");
    if (!ended.ok()) {
      result.log.reset();
      result.problem = LogOpenProblem::CannotWrite;
      result.osError = ended.osError;
      return result;
    }
    result.endedCutLine = true;
  }
  return result;
}

}  // namespace tessaline::station
