#include "link/open_claim.h"

#include <mutex>
#include <set>
#include <utility>

namespace tessaline::link {
namespace {

using Key = std::pair<const void*, std::string>;

std::mutex& ClaimsMutex() {
  static std::mutex m;
  return m;
}
std::set<Key>& Claims() {
  static std::set<Key> claims;
  return claims;
}

}  // namespace

// The address alone is the scope: one static gives each caller the same pointer.
const void* SystemClaimScope() {
  static const char scope = 0;
  return &scope;
}

OpenClaim::OpenClaim(const void* scope, std::string path) : scope_(scope), path_(std::move(path)) {}

std::unique_ptr<OpenClaim> OpenClaim::TryClaim(const void* scope, std::string path) {
  std::lock_guard lock(ClaimsMutex());
  // emplace copies `path` into the key, which leaves it free to be moved into the claim below.
  if (!Claims().emplace(scope, path).second) return nullptr;
  return std::unique_ptr<OpenClaim>(new OpenClaim(scope, std::move(path)));
}

OpenClaim::~OpenClaim() {
  std::lock_guard lock(ClaimsMutex());
  Claims().erase(Key{scope_, path_});
}

ExclusiveOpen OpenExclusive(HidBackend& backend, const std::string& path) {
  ExclusiveOpen result;
  result.claim = OpenClaim::TryClaim(backend.claimScope(), path);
  if (!result.claim) {
    result.status = HidStatus::InUse;
    result.alreadyOpen = true;
    return result;
  }
  HidStatus status = HidStatus::IoError;
  result.connection = backend.open(path, status);
  if (!result.connection) {
    // A null connection must not come with Ok, so that pairing is reported as IoError.
    result.status = status == HidStatus::Ok ? HidStatus::IoError : status;
    result.claim.reset();
    return result;
  }
  result.status = HidStatus::Ok;
  return result;
}

}  // namespace tessaline::link
