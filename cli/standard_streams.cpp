/*
 * Puts a buffer of the program's own behind std::cout and keeps the error of the first write that
 * fails. Text gathers there until the buffer is full or flushed, and Flush then hands it to the
 * platform's write function. The buffer, the saved stream buffer and the taken flag are shared by
 * the whole process, so StandardOutput objects must not overlap.
 */
#include "cli/standard_streams.h"

#include <array>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "cli/platform.h"
#include "core/os_error_text.h"

namespace tessaline::cli {
namespace {

// In front of descriptor 1. After the first failed write it takes nothing more: its overflow
// fails, and std::cout goes bad.
class OutputBuffer final : public std::streambuf {
 public:
  OutputBuffer() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

  // The error of the first write that failed; none while none did.
  OsError error() const { return error_; }

  bool Flush() {
    if (error_.failed()) return false;
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // The buffer is emptied before the write, so text whose write fails is dropped and not tried
    // again. The view stays valid, as the bytes remain in place.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (pending.empty()) return true;
    error_ = WriteAllToStandardOutput(pending);
    return !error_.failed();
  }

 protected:
  int_type overflow(int_type c) override {
    // Called when the buffer is full: flushing makes room for the character. Returning eof is what
    // turns std::cout bad.
    if (!Flush()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  int sync() override { return Flush() ? 0 : -1; }

 private:
  std::array<char, 16384> buffer_{};
  OsError error_{};
};

OutputBuffer& Buffer() {
  static OutputBuffer buffer;
  return buffer;
}

std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

std::streambuf* saved = nullptr;
bool failureTaken = false;

}  // namespace

StandardOutput::StandardOutput() {
  saved = std::cout.rdbuf(&Buffer());
  if (StandardOutputIsTerminal()) std::cout << std::unitbuf;
}

StandardOutput::~StandardOutput() {
  // The flush must come before the swap, or text still in this buffer would not be written.
  std::cout.flush();
  std::cout.rdbuf(saved);
}

bool WriteStandardOutput(std::string_view text) {
  const std::lock_guard lock(WriteMutex());
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
  return std::cout.good() && !Buffer().error().failed();
}

std::string TakeStandardOutputFailure() {
  const std::lock_guard lock(WriteMutex());
  // Buffered text may not have met its error yet, so it is written out before the error is looked
  // at.
  std::cout.flush();
  if (!Buffer().error().failed() || failureTaken) return "";
  failureTaken = true;
  return OsErrorText(Buffer().error());
}

}  // namespace tessaline::cli
