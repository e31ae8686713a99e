#include <string>
#include <system_error>

#include "core/os_error_text.h"

namespace tessaline {

std::string OsErrorText(OsError error) {
  if (error.domain == OsError::Domain::Win32) {
    return "Windows error " + std::to_string(static_cast<unsigned>(error.code));
  }
  return std::generic_category().message(error.code);
}

OsError OsErrorOf(const std::error_code& error) { return OsError::Errno(error.value()); }

}  // namespace tessaline
