#pragma once
// An operating system's error number together with the kind of number it is. The C library's
// errno and a Windows call's GetLastError() are both small integers, and the same number means
// different things in each (2 is ENOENT and ERROR_FILE_NOT_FOUND, but 24 is EMFILE and
// ERROR_BAD_LENGTH), so a number never travels without its domain. The front ends turn it into
// words (OsErrorText, core/os_error_text.h).

#include <cstdint>

namespace tessaline {

struct OsError {
  enum class Domain : std::uint8_t {
    Errno,  // the C library's errno (both platforms)
    Win32,  // GetLastError() of a Windows call
  };
  Domain domain = Domain::Errno;
  int code = 0;  // 0: no error

  static constexpr OsError Errno(int code) { return {Domain::Errno, code}; }
  static constexpr OsError Win32(unsigned long code) {
    return {Domain::Win32, static_cast<int>(code)};
  }

  constexpr bool failed() const { return code != 0; }
  friend constexpr bool operator==(const OsError&, const OsError&) = default;
};

}  // namespace tessaline
