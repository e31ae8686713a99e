#pragma once
// The one narrow device interface. A backend enumerates programmers, opens one, and watches for
// HID devices arriving and leaving. Implementations, each in a file of its own: the real one of
// the platform (hidapi over hidraw on Linux, the HID class driver on Windows; the build picks
// one) and the simulated programmer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/os_error.h"
#include "link/hid_types.h"
#include "link/wait.h"

namespace tessaline::link {

// One open HID device. readInterrupt runs on the receive thread while the other calls run on
// the caller's thread (interruptRead on any); implementations must allow that.
class HidConnection {
 public:
  virtual ~HidConnection() = default;

  // Length of one input report including the report id byte.
  virtual std::size_t inputReportLength() const = 0;

  // Waits at most `timeout` for one interrupt input report and copies it (report id in byte 0)
  // into `buffer`, never more than buffer.size() bytes. Ok with `received` set, or Timeout with
  // `received` 0, or a failure. Once reads are interrupted, returns Timeout at once.
  virtual HidStatus readInterrupt(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                                  std::size_t& received) = 0;

  // Ends reading for good, from any thread: a read waiting in readInterrupt returns Timeout at
  // once, and so does every later one, without waiting and without taking a report. For a
  // receive thread's stop (it stops reading once woken); writes and control transfers go on as
  // before. The wake waits for nothing: no limit of the read is waited out.
  virtual void interruptRead() = 0;

  // Sends one interrupt output report; byte 0 is the report id.
  virtual HidStatus writeInterrupt(std::span<const std::uint8_t> report) = 0;

  // The operating system's error behind the last call on this thread that failed with
  // DeviceGone or IoError; none (code 0) when the backend cannot tell.
  virtual OsError lastOsError() const { return {}; }

  // Control transfers: byte 0 of `report` is the report id on the way in and on the way out.
  virtual HidStatus getControlReport(std::span<std::uint8_t> report) = 0;
  virtual HidStatus setControlReport(std::span<const std::uint8_t> report) = 0;

  // From now on the host keeps the connection only to hold the device against other programs (a
  // station's unit that ended, until it is taken out): nothing more is read or written on it.
  // Nothing to do for a real device; the simulated one tells its operator that the host is done.
  virtual void HoldOnly() {}
};

enum class DeviceEventKind : std::uint8_t { Arrival, Removal };

// One HID device (of any kind: the filter is the whole HID class) arrived or left.
struct DeviceEvent {
  DeviceEventKind kind;
  std::string path;
};

// Hotplug events. waitable() becomes ready when events are pending, so that a window's event
// loop (a socket notifier) or a wait (WaitAny) can wait on it without polling.
class DeviceWatcher {
 public:
  virtual ~DeviceWatcher() = default;
  virtual Waitable waitable() const = 0;
  // Returns the pending events without blocking.
  virtual std::vector<DeviceEvent> takeEvents() = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;

  // The attached programmers (vendor kVendorId, product kProductId), in a stable order.
  virtual std::vector<DeviceInfo> enumerate() = 0;

  // Opens the programmer at `path`; on failure returns null and sets `status`.
  virtual std::unique_ptr<HidConnection> open(const std::string& path, HidStatus& status) = 0;

  // Starts watching for HID arrivals and removals; null if the platform offers no notification.
  virtual std::unique_ptr<DeviceWatcher> watch() = 0;

  // Which devices this backend reaches, for OpenClaim: backends with one scope name the same
  // device by the same path. Every instance of the system's backend reaches the same devices and
  // shares one scope; a simulated backend has devices of its own; a wrapper passes on the scope
  // of the backend it wraps.
  virtual const void* claimScope() const { return this; }
};

// The scope of every instance of the system's real backend.
const void* SystemClaimScope();

// The real backend of this platform: hidapi over hidraw on Linux, the HID class driver through
// SetupAPI and hid.dll on Windows.
std::unique_ptr<HidBackend> MakeSystemBackend();

// The real backend over hidapi (Linux only).
std::unique_ptr<HidBackend> MakeHidapiBackend();

}  // namespace tessaline::link
