#include "link/chid_device.h"

#include <algorithm>
#include <limits>

#include "link/open_claim.h"

namespace tessaline::link {

CHIDDevice::CHIDDevice(HidBackend& backend) : backend_(&backend) {}

// backend_ stays null here, so after Close both Open calls answer NotFound: such a device cannot
// be reopened.
CHIDDevice::CHIDDevice(std::unique_ptr<HidConnection> connection)
    : connection_(std::move(connection)) {}

CHIDDevice::~CHIDDevice() { Close(); }

HidStatus CHIDDevice::Open(std::uint32_t deviceIndex, std::uint16_t vid, std::uint16_t pid) {
  if (!backend_ || vid != kVendorId || pid != kProductId) return HidStatus::NotFound;
  const auto devices = backend_->enumerate();
  // The index counts within this fresh enumeration: with one device attached, 0 opens it and 1 is
  // NotFound.
  if (deviceIndex >= devices.size()) return HidStatus::NotFound;
  return Open(devices[deviceIndex].path);
}

HidStatus CHIDDevice::Open(const std::string& path) {
  if (!backend_) return HidStatus::NotFound;
  if (connection_) return HidStatus::InUse;  // this object holds a device already
  ExclusiveOpen opened = OpenExclusive(*backend_, path);
  // Nothing has been stored yet, so a failed open leaves the object closed and Open can be tried
  // again.
  if (opened.status != HidStatus::Ok) return opened.status;
  claim_ = std::move(opened.claim);
  connection_ = std::move(opened.connection);
  return HidStatus::Ok;
}

HidStatus CHIDDevice::Close() {
  connection_.reset();
  claim_.reset();  // only once the device is closed
  return HidStatus::Ok;
}

bool CHIDDevice::IsOpened() const { return connection_ != nullptr; }

std::uint16_t CHIDDevice::GetInputReportBufferLength() const {
  if (!connection_) return 0;
  // Clamped before narrowing: a length of 65536 would otherwise wrap to 0, the value that means
  // closed; it gives 65535 instead.
  return static_cast<std::uint16_t>(std::min<std::size_t>(
      connection_->inputReportLength(), std::numeric_limits<std::uint16_t>::max()));
}

HidStatus CHIDDevice::GetInputReport_Interrupt(std::span<std::uint8_t> buffer,
                                               std::chrono::milliseconds timeout,
                                               std::size_t& bytesReturned) {
  bytesReturned = 0;
  if (!connection_) return HidStatus::NotFound;
  const HidStatus status = connection_->readInterrupt(buffer, timeout, bytesReturned);
  // Keeps the count usable as an index limit for the buffer: 65 reported for a 64-byte buffer
  // becomes 64.
  bytesReturned = std::min(bytesReturned, buffer.size());
  return status;
}

void CHIDDevice::InterruptRead() {
  if (connection_) connection_->interruptRead();
}

HidStatus CHIDDevice::SetOutputReport_Interrupt(std::span<const std::uint8_t> report) {
  if (!connection_) return HidStatus::NotFound;
  return connection_->writeInterrupt(report);
}

OsError CHIDDevice::LastOsError() const {
  // The error lives in the connection, so read it before Close; a closed device gives an empty
  // one.
  return connection_ ? connection_->lastOsError() : OsError{};
}

HidStatus CHIDDevice::GetInputReport_Control(std::span<std::uint8_t> report) {
  if (!connection_) return HidStatus::NotFound;
  return connection_->getControlReport(report);
}

HidStatus CHIDDevice::SetOutputReport_Control(std::span<const std::uint8_t> report) {
  if (!connection_) return HidStatus::NotFound;
  return connection_->setControlReport(report);
}

std::uint32_t GetNumHidDevices(HidBackend& backend, std::uint16_t vid, std::uint16_t pid) {
  if (vid != kVendorId || pid != kProductId) return 0;
  return static_cast<std::uint32_t>(backend.enumerate().size());
}

}  // namespace tessaline::link
