#include "link/chid_device.h"

#include <algorithm>
#include <limits>

namespace tessaline::link {

CHIDDevice::CHIDDevice(HidBackend& backend) : backend_(&backend) {}

CHIDDevice::CHIDDevice(std::unique_ptr<HidConnection> connection)
    : connection_(std::move(connection)) {}

CHIDDevice::~CHIDDevice() = default;

HidStatus CHIDDevice::Open(std::uint32_t deviceIndex, std::uint16_t vid, std::uint16_t pid) {
  if (!backend_ || vid != kVendorId || pid != kProductId) return HidStatus::NotFound;
  const auto devices = backend_->enumerate();
  if (deviceIndex >= devices.size()) return HidStatus::NotFound;
  return Open(devices[deviceIndex].path);
}

HidStatus CHIDDevice::Open(const std::string& path) {
  if (!backend_) return HidStatus::NotFound;
  HidStatus status = HidStatus::IoError;
  auto connection = backend_->open(path, status);
  if (!connection) return status == HidStatus::Ok ? HidStatus::IoError : status;
  connection_ = std::move(connection);
  return HidStatus::Ok;
}

HidStatus CHIDDevice::Close() {
  connection_.reset();
  return HidStatus::Ok;
}

bool CHIDDevice::IsOpened() const { return connection_ != nullptr; }

std::uint16_t CHIDDevice::GetInputReportBufferLength() const {
  if (!connection_) return 0;
  return static_cast<std::uint16_t>(std::min<std::size_t>(
      connection_->inputReportLength(), std::numeric_limits<std::uint16_t>::max()));
}

HidStatus CHIDDevice::GetInputReport_Interrupt(std::span<std::uint8_t> buffer,
                                               std::chrono::milliseconds timeout,
                                               std::size_t& bytesReturned) {
  bytesReturned = 0;
  if (!connection_) return HidStatus::NotFound;
  const HidStatus status = connection_->readInterrupt(buffer, timeout, bytesReturned);
  bytesReturned = std::min(bytesReturned, buffer.size());
  return status;
}

HidStatus CHIDDevice::SetOutputReport_Interrupt(std::span<const std::uint8_t> report) {
  if (!connection_) return HidStatus::NotFound;
  return connection_->writeInterrupt(report);
}

OsError CHIDDevice::LastOsError() const {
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
