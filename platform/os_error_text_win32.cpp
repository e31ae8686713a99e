#include <windows.h>

#include <string>
#include <system_error>

#include "core/os_error_text.h"
#include "core/win32_text.h"

namespace tessaline {
namespace {

std::string Win32Text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length =
      ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) {
    length =
        ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  }
  std::string words;
  if (length != 0 && text) {
    std::wstring_view view(text, length);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ' ||
                             view.back() == L'.')) {
      view.remove_suffix(1);
    }
    words = Utf8FromWide(view);
  }
  if (text) ::LocalFree(text);
  if (words.empty()) words = "Windows error";
  return words + " (error " + std::to_string(code) + ")";
}

}  // namespace

std::string OsErrorText(OsError error) {
  if (error.domain == OsError::Domain::Win32) return Win32Text(static_cast<DWORD>(error.code));
  return std::generic_category().message(error.code);
}

OsError OsErrorOf(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return OsError::Win32(static_cast<unsigned long>(error.value()));
  }
  return OsError::Errno(error.value());
}

}  // namespace tessaline
