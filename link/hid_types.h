#pragma once
// Identifiers, report layouts and status values of the programmer's USB HID interface.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaline::link {

inline constexpr std::uint16_t kVendorId = 0x10C4;
inline constexpr std::uint16_t kProductId = 0x8468;

// Every output report (interrupt and control) is 61 bytes with the report id in byte 0.
inline constexpr std::size_t kReportSize = 61;
inline constexpr std::uint8_t kOutputReportId = 2;  // interrupt OUT: id, count, up to 58 data bytes
inline constexpr std::uint8_t kInputReportId = 1;   // interrupt IN: id, count, status
inline constexpr std::size_t kMaxReportData = 58;
inline constexpr std::uint8_t kAckOk = 0xAA;
inline constexpr std::uint8_t kBaudQueryReportId = 0xFE;  // control IN
inline constexpr std::uint8_t kBaudSetReportId = 0xFD;    // control OUT

// The receive thread's own read buffer. A read never writes past the buffer it is given: an input
// report longer than this is cut at its end, never read into it whole.
inline constexpr std::size_t kReadBufferSize = 256;

// The name the window shows while a programmer is open.
inline constexpr const char* kDeviceDisplayName = "QMV--RDWPN0001";

// One sent or received report as kept in the histories: bytes 0 to 60 hold the report, the rest
// is zero.
using ReportRecord = std::array<std::uint8_t, 64>;

// Result of a device-level operation.
enum class HidStatus : std::uint8_t {
  Ok = 0,
  Timeout,           // nothing arrived within the read's time limit (not an error)
  DeviceGone,        // the device was removed or its node vanished
  PermissionDenied,  // the node exists but we may not open it
  NotFound,          // no such device
  InUse,             // another open of the device holds it (another program, or a second open
                     // of this one): a programmer is held by one session at a time
  IoError,           // any other failure of the OS or library
};

// The serial number and product string are UTF-8 as the system gives them; on Linux they may
// hold bytes that are not (a device made in user space): text output shows them escaped,
// JSON and the windows as U+FFFD.
struct DeviceInfo {
  std::string path;        // backend-specific and stable while attached ("/dev/hidraw3", "sim:0")
  std::string serial;      // may be empty
  std::string product;     // may be empty
  bool accessible = true;  // false when the node exists but we lack permission to open it
};

}  // namespace tessaline::link
