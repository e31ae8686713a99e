#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/durable_file.h"

namespace tessaline {
namespace {

std::atomic<unsigned> temporaryCount{0};

// A security descriptor whose DACL, protected from the folder's inherited entries, lets the
// process's user alone at the file. Not ready when the process's user cannot be asked.
class OwnerOnlyDescriptor {
 public:
  OwnerOnlyDescriptor() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool got = size > 0 && ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    ::CloseHandle(token);
    if (!got) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ready_ = true;
  }
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

// A new file beside `path`, created by this call (CREATE_NEW: nothing already there is reused),
// with the access of `attributes` from its creation (none: the folder's).
HANDLE CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temporary,
                       SECURITY_ATTRIBUTES* attributes) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = path;
    temporary += L".partial-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(temporaryCount++);
    const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// Writes a temporary file beside `path` whole and through to the disk, or removes it: no error,
// or the error of the step that failed.
OsError WriteTemporary(const std::filesystem::path& path, std::string_view content,
                       std::filesystem::path& temporary, SECURITY_ATTRIBUTES* attributes) {
  const HANDLE file = CreateTemporary(path, temporary, attributes);
  if (file == INVALID_HANDLE_VALUE) return OsError::Win32(::GetLastError());
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
    DWORD written = 0;
    ok = ::WriteFile(file, content.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  ok = ok && ::FlushFileBuffers(file);
  const DWORD error = ok ? 0 : ::GetLastError();
  ::CloseHandle(file);
  if (!ok) {
    ::DeleteFileW(temporary.c_str());
    return OsError::Win32(error != 0 ? error : ERROR_WRITE_FAULT);
  }
  return {};
}

}  // namespace

OsError CreateFileDurably(const std::filesystem::path& path, std::string_view content,
                          NewFileAccess access) {
  OwnerOnlyDescriptor ownerOnly;
  SECURITY_ATTRIBUTES* attributes = nullptr;
  if (access == NewFileAccess::OwnerOnly) {
    attributes = ownerOnly.attributes();
    // Never a private file open to others because the user could not be asked.
    if (attributes == nullptr) return OsError::Win32(ERROR_ACCESS_DENIED);
  }
  std::filesystem::path temporary;
  if (const OsError error = WriteTemporary(path, content, temporary, attributes); error.failed()) {
    return error;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD moveError = ::GetLastError();
    if (moveError == ERROR_ALREADY_EXISTS) moveError = ERROR_FILE_EXISTS;
    ::DeleteFileW(temporary.c_str());
    return OsError::Win32(moveError);
  }
  return {};
}

OsError ReplaceFileDurably(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temporary;
  if (const OsError error = WriteTemporary(path, content, temporary, nullptr); error.failed()) {
    return error;
  }
  // One step that replaces the old file, done when it is on the disk: never the old file deleted
  // first, which a crash between would leave with no file at all.
  if (!::MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD moveError = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    return OsError::Win32(moveError);
  }
  return {};
}

// Names are written through (MOVEFILE_WRITE_THROUGH, FlushFileBuffers): no folder to flush.
OsError SyncFolderOf(const std::filesystem::path&) { return {}; }

}  // namespace tessaline
