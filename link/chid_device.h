#pragma once
// The HID device object the rest of the link talks to, with the operations a programmer needs:
// open and close, the interrupt reports the download travels in, and the control reports that
// carry the bridge's baud rate. It sits over one HidBackend (the system's own or the simulated
// programmer); every operation returns a HidStatus, Ok (0) meaning success.
//
// Threads: GetInputReport_Interrupt may run on one thread while the writes and control calls
// run on another, and InterruptRead on any. Open and Close must not overlap any other call; the
// Programmer that owns a CHIDDevice stops its receive thread before it closes the device.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "link/hid_backend.h"
#include "link/hid_types.h"

namespace tessaline::link {

class OpenClaim;

class CHIDDevice {
 public:
  // A closed device that opens through `backend` (which must outlive it).
  explicit CHIDDevice(HidBackend& backend);
  // A device already opened by a backend; Close releases it.
  explicit CHIDDevice(std::unique_ptr<HidConnection> connection);
  virtual ~CHIDDevice();
  CHIDDevice(const CHIDDevice&) = delete;
  CHIDDevice& operator=(const CHIDDevice&) = delete;

  // Opens the `deviceIndex`-th attached device with these ids, in enumeration order. NotFound if
  // there is no such device or the ids are not the programmer's (the only ones a backend lists).
  // Either opens the device for this object alone (OpenExclusive): InUse when this process or
  // another program holds it.
  HidStatus Open(std::uint32_t deviceIndex, std::uint16_t vid, std::uint16_t pid);
  HidStatus Open(const std::string& path);
  HidStatus Close();
  bool IsOpened() const;

  // Length of one input report, report id included; 0 while closed.
  std::uint16_t GetInputReportBufferLength() const;

  // Waits at most `timeout` for one interrupt input report; report id in byte 0. Never writes
  // more than buffer.size() bytes: a longer report is cut, not read whole.
  HidStatus GetInputReport_Interrupt(std::span<std::uint8_t> buffer,
                                     std::chrono::milliseconds timeout, std::size_t& bytesReturned);
  // Ends reading for good, from any thread: a GetInputReport_Interrupt waiting now returns
  // Timeout at once, and so does every later one (HidConnection::interruptRead).
  void InterruptRead();
  HidStatus SetOutputReport_Interrupt(std::span<const std::uint8_t> report);
  // The OS error behind this thread's last call that failed (0 when unknown).
  OsError LastOsError() const;

  // Control transfers (GET_REPORT / SET_REPORT); byte 0 holds the report id.
  HidStatus GetInputReport_Control(std::span<std::uint8_t> report);
  HidStatus SetOutputReport_Control(std::span<const std::uint8_t> report);

 private:
  HidBackend* backend_ = nullptr;
  std::unique_ptr<OpenClaim> claim_;  // Open's; declared first so that it goes last
  std::unique_ptr<HidConnection> connection_;
};

// Number of attached devices with these ids (only the programmer's ids can be non-zero).
std::uint32_t GetNumHidDevices(HidBackend& backend, std::uint16_t vid, std::uint16_t pid);

}  // namespace tessaline::link
