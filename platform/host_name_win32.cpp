#include <windows.h>

#include <iterator>

#include "core/win32_text.h"
#include "station/host_name.h"

namespace tessaline::station {

std::string HostName() {
  wchar_t name[256] = {};
  DWORD length = static_cast<DWORD>(std::size(name));
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &length)) return "";
  return Utf8FromWide(std::wstring_view(name, length));
}

}  // namespace tessaline::station
