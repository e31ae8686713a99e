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

OpenClaim::OpenClaim(const void* backend, std::string path)
    : backend_(backend), path_(std::move(path)) {}

std::unique_ptr<OpenClaim> OpenClaim::TryClaim(const void* backend, std::string path) {
  std::lock_guard lock(ClaimsMutex());
  if (!Claims().emplace(backend, path).second) return nullptr;
  return std::unique_ptr<OpenClaim>(new OpenClaim(backend, std::move(path)));
}

bool OpenClaim::IsClaimed(const void* backend, const std::string& path) {
  std::lock_guard lock(ClaimsMutex());
  return Claims().contains(Key{backend, path});
}

OpenClaim::~OpenClaim() {
  std::lock_guard lock(ClaimsMutex());
  Claims().erase(Key{backend_, path_});
}

}  // namespace tessaline::link
