#pragma once
// Which programmers this process holds open. ConnectDevice claims a device's path before it
// opens it and hands the claim to the Programmer, which lets go of it only after its receive
// thread has been joined and the device closed. A second claim on the same path of the same
// backend fails, so an open programmer is never opened twice nor read by a second thread.

#include <memory>
#include <string>

namespace tessaline::link {

class OpenClaim {
 public:
  // Null when (`backend`, `path`) is already claimed. `backend` only tells backends apart.
  static std::unique_ptr<OpenClaim> TryClaim(const void* backend, std::string path);
  static bool IsClaimed(const void* backend, const std::string& path);
  ~OpenClaim();
  OpenClaim(const OpenClaim&) = delete;
  OpenClaim& operator=(const OpenClaim&) = delete;

 private:
  OpenClaim(const void* backend, std::string path);
  const void* backend_;
  std::string path_;
};

}  // namespace tessaline::link
