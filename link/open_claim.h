#pragma once
// One programmer, one session: the rule every front end goes through (the single download, the
// gang, the station and the window all open through ConnectDevice or CHIDDevice, and both call
// OpenExclusive).
//
// Within this process an OpenClaim marks a device's path as held: ConnectDevice claims it before
// it opens it and hands the claim to the Programmer, which lets go of it only after its receive
// thread has been joined and the device closed. A second claim on the same path of the same
// devices fails, so an open programmer is never opened twice nor read by a second thread.
// Across processes the backend's open holds the device itself until it is closed (an advisory
// exclusive lock on the hidraw node on Linux, a handle shared with no one on Windows), so that
// another program's open is refused with HidStatus::InUse before either sends a report.

#include <memory>
#include <string>

#include "link/hid_backend.h"

namespace tessaline::link {

class OpenClaim {
 public:
  // Null when (`scope`, `path`) is already claimed. `scope` tells apart backends that reach
  // different devices under the same path (HidBackend::claimScope).
  static std::unique_ptr<OpenClaim> TryClaim(const void* scope, std::string path);
  ~OpenClaim();
  OpenClaim(const OpenClaim&) = delete;
  OpenClaim& operator=(const OpenClaim&) = delete;

 private:
  OpenClaim(const void* scope, std::string path);
  const void* scope_;
  std::string path_;
};

// A programmer opened for one session alone.
struct ExclusiveOpen {
  HidStatus status = HidStatus::IoError;  // Ok, or why it was not opened
  // Not opened because this process holds it already (status InUse): no second open was tried.
  bool alreadyOpen = false;
  std::unique_ptr<OpenClaim> claim;           // set when Ok; keep it until the connection goes
  std::unique_ptr<HidConnection> connection;  // set when Ok
};

// Claims `path` in this process, then opens it through `backend`, which holds it against every
// other open until the connection is closed.
ExclusiveOpen OpenExclusive(HidBackend& backend, const std::string& path);

}  // namespace tessaline::link
