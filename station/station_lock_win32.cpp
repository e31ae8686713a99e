// The line's lock on Windows: named objects in the global namespace, seen from every session of
// the PC. The station creates a mutex and then looks for the gangs' event; a gang creates (or
// shares) the event and then looks for the station's mutex. Each makes its own before it looks
// for the other, so that of two that start together at least one sees the other (both may
// refuse; both never run). The objects go with the last handle, when the process ends however
// it ends. The station's description is in a small section beside them.

#include <windows.h>
// after windows.h
#include <sddl.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/local_time.h"
#include "station/station_lock.h"

namespace tessaline::station {

struct LineLock::Handles {
  HANDLE own = nullptr;      // the station's mutex, or the gangs' event
  HANDLE section = nullptr;  // the station's description
  ~Handles() {
    if (section) CloseHandle(section);
    if (own) CloseHandle(own);
  }
};

LineLock::LineLock(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
LineLock::~LineLock() = default;

namespace {

constexpr DWORD kSectionBytes = 1024;

// Objects every user may open: a station of one user refuses the station of another.
class EveryoneMayOpen {
 public:
  EveryoneMayOpen() {
    attributes_.nLength = sizeof attributes_;
    attributes_.bInheritHandle = FALSE;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                             &descriptor_, nullptr)) {
      attributes_.lpSecurityDescriptor = descriptor_;
    }
  }
  ~EveryoneMayOpen() {
    if (descriptor_) LocalFree(descriptor_);
  }
  EveryoneMayOpen(const EveryoneMayOpen&) = delete;
  EveryoneMayOpen& operator=(const EveryoneMayOpen&) = delete;
  SECURITY_ATTRIBUTES* get() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// Whether the object is there: opened, or there but not ours to open.
bool Exists(HANDLE opened) {
  const DWORD error = GetLastError();
  if (opened) {
    CloseHandle(opened);
    return true;
  }
  return error == ERROR_ACCESS_DENIED;
}

LineHolder ReadHolder(const std::wstring& suffix) {
  // The global section needs a privilege that a station of a plain user lacks: then it is
  // its session's own.
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    const std::wstring name = space + (L"TessalineStationInfo" + suffix);
    HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    if (!section) continue;
    std::string text;
    if (const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, kSectionBytes)) {
      const char* bytes = static_cast<const char*>(view);
      for (DWORD i = 0; i < kSectionBytes && bytes[i] != '\0'; ++i) text += bytes[i];
      UnmapViewOfFile(view);
    }
    CloseHandle(section);
    return ParseLineHolder(text);
  }
  return {};
}

HANDLE WriteHolder(const std::wstring& suffix, const std::string& text, EveryoneMayOpen& anyone) {
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    const std::wstring name = space + (L"TessalineStationInfo" + suffix);
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, anyone.get(), PAGE_READWRITE, 0,
                                        kSectionBytes, name.c_str());
    if (!section) continue;
    if (void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, kSectionBytes)) {
      char* bytes = static_cast<char*>(view);
      const std::size_t n = std::min<std::size_t>(text.size(), kSectionBytes - 1);
      for (std::size_t i = 0; i < n; ++i) bytes[i] = text[i];
      bytes[n] = '\0';
      UnmapViewOfFile(view);
    }
    return section;
  }
  return nullptr;
}

}  // namespace

LineLockResult LineLock::Take(LineRole role, const std::string& program, bool simulated) {
  LineLockResult result;
  const char* own = std::getenv("TESSALINE_LINE_LOCK");
  if (simulated && (!own || !*own)) return result;
  std::wstring suffix;
  if (own && *own) {
    for (const char c : std::string(own)) {
      suffix += (c == '\\' || c == '/' || c == ':') ? L'_' : static_cast<wchar_t>(c);
    }
  }
  const std::wstring stationName = L"Global\\TessalineStation" + suffix;
  const std::wstring gangName = L"Global\\TessalineGang" + suffix;
  EveryoneMayOpen anyone;
  auto handles = std::make_unique<Handles>();
  const auto fail = [&](const std::wstring& name) {
    result.refusal = LineRefusal::Failed;
    result.osError = OsError::Win32(GetLastError());
    result.where = std::string(name.begin(), name.end());
    return std::move(result);
  };

  if (role == LineRole::Station) {
    result.where = "Global\\TessalineStation";
    handles->own = CreateMutexW(anyone.get(), FALSE, stationName.c_str());
    const DWORD error = GetLastError();
    if (!handles->own && error != ERROR_ACCESS_DENIED) return fail(stationName);
    if (!handles->own || error == ERROR_ALREADY_EXISTS) {
      result.refusal = LineRefusal::Station;
      result.holder = ReadHolder(suffix);
      return result;
    }
    if (Exists(OpenEventW(SYNCHRONIZE, FALSE, gangName.c_str()))) {
      result.refusal = LineRefusal::Gangs;
      return result;
    }
    handles->section =
        WriteHolder(suffix,
                    LineHolderText({std::to_string(GetCurrentProcessId()), program,
                                    LocalTimeText(std::chrono::system_clock::now())}),
                    anyone);
  } else {
    result.where = "Global\\TessalineGang";
    handles->own = CreateEventW(anyone.get(), TRUE, FALSE, gangName.c_str());
    if (!handles->own && GetLastError() != ERROR_ACCESS_DENIED) return fail(gangName);
    if (Exists(OpenMutexW(SYNCHRONIZE, FALSE, stationName.c_str()))) {
      result.refusal = LineRefusal::Station;
      result.holder = ReadHolder(suffix);
      return result;
    }
  }
  result.lock.reset(new LineLock(std::move(handles)));
  return result;
}

}  // namespace tessaline::station
