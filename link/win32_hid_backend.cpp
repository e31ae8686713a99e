// The real backend on Windows: the HID class driver, reached the way the Windows API means it to
// be. SetupAPI lists the device interfaces of the HID class, hid.dll reads each device's
// attributes and strings, and an open programmer is a file handle in overlapped mode: interrupt
// output reports go out with WriteFile, input reports come in with ReadFile, and the two control
// reports travel as the HID class's GET_INPUT_REPORT and SET_OUTPUT_REPORT requests (over the
// control pipe, as the diagnostics expect). Every transfer has a time limit, after which it is
// cancelled with CancelIoEx and waited for, so that no buffer is left in use by the driver.
// No driver of our own is needed: Windows binds its HID driver to the programmer by itself.

#include <windows.h>
// after windows.h
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}
#include <hidclass.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/win32_text.h"
#include "link/win32_hid.h"

// The request HidD_GetInputReport makes; mingw-w64's hidclass.h names only the others.
#ifndef IOCTL_HID_GET_INPUT_REPORT
#define IOCTL_HID_GET_INPUT_REPORT HID_OUT_CTL_CODE(104)
#endif

namespace tessaline::link {
namespace {

// How long a write or control transfer may take. At full speed a report goes out in a
// millisecond; a programmer that takes none for this long has stopped working.
constexpr DWORD kTransferLimitMs = 5000;

// Owns a handle; INVALID_HANDLE_VALUE and null are both "none".
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void Reset() {
    if (*this) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// An access of 0 only queries: it opens even a device that another program (or Windows itself,
// for keyboards and mice) holds, and lets HidD_GetAttributes and the string calls through.
Handle OpenForQuery(const std::wstring& path) {
  return Handle(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
}

// Opens for reading and writing, shared with others: only to find out whether we may.
Handle OpenToProbe(const std::wstring& path) {
  return Handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
}

GUID HidClassGuid() {
  GUID guid;
  ::HidD_GetHidGuid(&guid);
  return guid;
}

// A string of the device (serial number, product); empty when it has none.
template <typename Getter>
std::string DeviceString(HANDLE device, Getter get) {
  // USB string descriptors hold at most 126 UTF-16 units; the call wants the size in bytes.
  std::array<wchar_t, 128> text{};
  if (!get(device, text.data(), static_cast<ULONG>((text.size() - 1) * sizeof(wchar_t)))) {
    return {};
  }
  text.back() = L'\0';
  return Utf8FromWide(text.data());
}

// May we open it for reading and writing? A device that another program holds is ours to open
// once it lets go: that is "in use" (found when opening), not "no permission".
bool MayOpen(const std::wstring& path) {
  if (OpenToProbe(path)) return true;
  return ::GetLastError() != ERROR_ACCESS_DENIED;
}

// Errors that say the device is no longer there.
bool MeansGone(DWORD err) {
  switch (err) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

// The error of this thread's last failed call on a device (HidConnection::lastOsError).
thread_local DWORD t_lastOsError = ERROR_SUCCESS;

// A failed transfer: the device is gone, or some other trouble. Several errors (a general
// failure, a command the device did not take) come both from a device pulled out mid-transfer
// and from one that is still there; a look at whether its interface still exists tells them
// apart, as the Linux backend looks for the device node. The error is kept as this thread's last.
HidStatus Classify(const std::wstring& path, DWORD err) {
  t_lastOsError = err;
  if (MeansGone(err) || !OpenForQuery(path)) return HidStatus::DeviceGone;
  return HidStatus::IoError;
}

// A transfer that ended with `err` (Finish): one that ran out of time failed at a device that is
// still there.
HidStatus TransferFailure(const std::wstring& path, DWORD err) {
  if (err != ERROR_TIMEOUT) return Classify(path, err);
  t_lastOsError = err;
  return HidStatus::IoError;
}

// One overlapped request at a time, on its own event.
class Request {
 public:
  Request() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  bool ok() const { return static_cast<bool>(event_); }
  OVERLAPPED* Fresh() {
    overlapped_ = {};
    overlapped_.hEvent = event_.get();
    ::ResetEvent(event_.get());
    return &overlapped_;
  }
  OVERLAPPED* get() { return &overlapped_; }
  HANDLE event() const { return event_.get(); }

 private:
  Handle event_;
  OVERLAPPED overlapped_{};
};

// Waits at most `limitMs` for a request that `started` (the result of the call that began it),
// and cancels one that does not end in time. Returns ERROR_SUCCESS with `bytes` set, the
// request's error, or ERROR_TIMEOUT. When this returns, the driver is done with the buffers.
DWORD Finish(HANDLE device, Request& request, BOOL started, DWORD limitMs, DWORD& bytes) {
  bytes = 0;
  if (!started) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_IO_PENDING) return err;
  }
  if (::WaitForSingleObject(request.event(), limitMs) != WAIT_OBJECT_0) {
    ::CancelIoEx(device, request.get());
    if (::GetOverlappedResult(device, request.get(), &bytes, TRUE)) return ERROR_SUCCESS;
    const DWORD err = ::GetLastError();
    return err == ERROR_OPERATION_ABORTED ? ERROR_TIMEOUT : err;
  }
  return ::GetOverlappedResult(device, request.get(), &bytes, FALSE) ? ERROR_SUCCESS
                                                                     : ::GetLastError();
}

class Win32Connection final : public HidConnection {
 public:
  Win32Connection(std::wstring path, Handle hold, Handle device, std::size_t inputLength,
                  std::size_t outputLength)
      : path_(std::move(path)),
        hold_(std::move(hold)),
        device_(std::move(device)),
        inputLength_(inputLength),
        outputLength_(outputLength),
        readBuffer_(std::max<std::size_t>(inputLength_, 1)),
        wake_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  // The receive thread is joined before the connection goes, but a read it left pending is
  // still the driver's: cancel it and wait until it has ended before the buffer goes.
  ~Win32Connection() override { CancelPendingRead(); }
  Win32Connection(const Win32Connection&) = delete;
  Win32Connection& operator=(const Win32Connection&) = delete;

  bool ok() const { return read_.ok() && write_.ok() && control_.ok() && wake_; }

  std::size_t inputReportLength() const override { return inputLength_; }

  OsError lastOsError() const override { return OsError::Win32(t_lastOsError); }

  // One read stays pending from call to call: a read that found nothing within `timeout` is
  // picked up by the next call rather than cancelled, so that no report is lost between them.
  // The wait is on the read's event and on the wake event (interruptRead), which stays set: once
  // woken, the pending read is cancelled and waited for, and no read starts again.
  HidStatus readInterrupt(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                          std::size_t& received) override {
    received = 0;
    if (::WaitForSingleObject(wake_.get(), 0) == WAIT_OBJECT_0) {
      CancelPendingRead();
      return HidStatus::Timeout;
    }
    if (!readPending_) {
      const BOOL started =
          ::ReadFile(device_.get(), readBuffer_.data(), static_cast<DWORD>(readBuffer_.size()),
                     nullptr, read_.Fresh());
      if (!started && ::GetLastError() != ERROR_IO_PENDING)
        return Classify(path_, ::GetLastError());
      readPending_ = true;
    }
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1);
    const HANDLE events[] = {wake_.get(), read_.event()};
    const DWORD waited = ::WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(ms));
    if (waited == WAIT_TIMEOUT) return HidStatus::Timeout;
    if (waited == WAIT_OBJECT_0) {
      CancelPendingRead();
      return HidStatus::Timeout;
    }
    if (waited != WAIT_OBJECT_0 + 1) {
      t_lastOsError = waited == WAIT_FAILED ? ::GetLastError() : ERROR_INVALID_HANDLE;
      return HidStatus::IoError;
    }
    readPending_ = false;
    DWORD bytes = 0;
    if (!::GetOverlappedResult(device_.get(), read_.get(), &bytes, FALSE)) {
      return Classify(path_, ::GetLastError());
    }
    // A report longer than the caller's buffer is cut at its end.
    received = std::min<std::size_t>({bytes, readBuffer_.size(), buffer.size()});
    std::copy_n(readBuffer_.begin(), received, buffer.begin());
    return HidStatus::Ok;
  }

  void interruptRead() override { ::SetEvent(wake_.get()); }

  // The class driver takes output reports only at the device's full output report length: a
  // shorter report is padded with zeros; a longer one cannot be sent as one report.
  HidStatus writeInterrupt(std::span<const std::uint8_t> report) override {
    std::vector<std::uint8_t> out;
    if (!Padded(report, outputLength_, out)) return HidStatus::IoError;
    const BOOL started = ::WriteFile(device_.get(), out.data(), static_cast<DWORD>(out.size()),
                                     nullptr, write_.Fresh());
    DWORD bytes = 0;
    const DWORD err = Finish(device_.get(), write_, started, kTransferLimitMs, bytes);
    if (err == ERROR_SUCCESS) return HidStatus::Ok;
    return TransferFailure(path_, err);
  }

  // GET_REPORT of an input report over the control pipe (what HidD_GetInputReport asks for,
  // here with a time limit): byte 0 names the report on the way in and holds its id on the way
  // out.
  HidStatus getControlReport(std::span<std::uint8_t> report) override {
    if (report.empty() || inputLength_ == 0) return HidStatus::IoError;
    std::vector<std::uint8_t> in(std::max<std::size_t>(inputLength_, report.size()), 0);
    in[0] = report[0];
    const BOOL started =
        ::DeviceIoControl(device_.get(), IOCTL_HID_GET_INPUT_REPORT, nullptr, 0, in.data(),
                          static_cast<DWORD>(inputLength_), nullptr, control_.Fresh());
    DWORD bytes = 0;
    const DWORD err = Finish(device_.get(), control_, started, kTransferLimitMs, bytes);
    if (err != ERROR_SUCCESS) return TransferFailure(path_, err);
    std::copy_n(in.begin(), report.size(), report.begin());
    return HidStatus::Ok;
  }

  // SET_REPORT of an output report over the control pipe (what HidD_SetOutputReport asks for,
  // here with a time limit).
  HidStatus setControlReport(std::span<const std::uint8_t> report) override {
    std::vector<std::uint8_t> out;
    if (!Padded(report, outputLength_, out)) return HidStatus::IoError;
    const BOOL started =
        ::DeviceIoControl(device_.get(), IOCTL_HID_SET_OUTPUT_REPORT, out.data(),
                          static_cast<DWORD>(out.size()), nullptr, 0, nullptr, control_.Fresh());
    DWORD bytes = 0;
    const DWORD err = Finish(device_.get(), control_, started, kTransferLimitMs, bytes);
    if (err == ERROR_SUCCESS) return HidStatus::Ok;
    return TransferFailure(path_, err);
  }

 private:
  // Cancels the pending read, if any, and waits until the driver is done with its buffer. A
  // read that completed before the cancel reached it keeps its report, which nobody takes.
  void CancelPendingRead() {
    if (!readPending_) return;
    ::CancelIoEx(device_.get(), read_.get());
    DWORD bytes = 0;
    ::GetOverlappedResult(device_.get(), read_.get(), &bytes, TRUE);
    readPending_ = false;
  }

  static bool Padded(std::span<const std::uint8_t> report, std::size_t length,
                     std::vector<std::uint8_t>& out) {
    if (report.empty() || report.size() > length) return false;
    out.assign(length, 0);
    std::copy(report.begin(), report.end(), out.begin());
    return true;
  }

  const std::wstring path_;
  // Let go of after the device is closed (members end in reverse order).
  const Handle hold_;
  const Handle device_;
  const std::size_t inputLength_;
  const std::size_t outputLength_;
  // The receive thread's: the pending read and the buffer it fills.
  Request read_;
  std::vector<std::uint8_t> readBuffer_;
  bool readPending_ = false;
  // Set by interruptRead, from any thread, and never reset.
  const Handle wake_;
  // The caller's thread's: writes and control transfers, one at a time.
  Request write_;
  Request control_;
};

// The path of one device interface of `set`, as the system spells it; empty if it cannot be had.
std::wstring InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& iface) {
  DWORD size = 0;
  ::SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};
  // DWORD-sized storage keeps the detail record aligned.
  std::vector<DWORD> storage((size + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!::SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, nullptr, nullptr)) return {};
  return detail->DevicePath;
}

// Calls `each` with the path of every present HID device interface.
template <typename Each>
void ForEachHidInterface(Each each) {
  const GUID guid = HidClassGuid();
  const HDEVINFO set =
      ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &iface)) break;
    const std::wstring path = InterfacePath(set, iface);
    if (!path.empty()) each(path);
  }
  ::SetupDiDestroyDeviceInfoList(set);
}

HidStatus OpenStatus(DWORD err) {
  if (MeansGone(err)) return HidStatus::NotFound;
  // Access denied: a device Windows keeps to itself.
  if (err == ERROR_ACCESS_DENIED) return HidStatus::PermissionDenied;
  // A sharing violation: another open holds the programmer without sharing it.
  if (err == ERROR_SHARING_VIOLATION) return HidStatus::InUse;
  return HidStatus::IoError;
}

class Win32Backend final : public HidBackend {
 public:
  // The programmers among the HID interfaces: vendor and product read from each device's
  // attributes. A device with several top-level collections shows one interface per
  // collection; the programmer has one.
  std::vector<DeviceInfo> enumerate() override {
    std::vector<DeviceInfo> found;
    ForEachHidInterface([&](const std::wstring& path) {
      const Handle device = OpenForQuery(path);
      if (!device) return;
      HIDD_ATTRIBUTES attributes{};
      attributes.Size = sizeof attributes;
      if (!::HidD_GetAttributes(device.get(), &attributes) || attributes.VendorID != kVendorId ||
          attributes.ProductID != kProductId) {
        return;
      }
      found.push_back({NormalDevicePath(path),
                       DeviceString(device.get(), ::HidD_GetSerialNumberString),
                       DeviceString(device.get(), ::HidD_GetProductString), MayOpen(path)});
    });
    std::sort(found.begin(), found.end(),
              [](const DeviceInfo& a, const DeviceInfo& b) { return a.path < b.path; });
    return found;
  }

  std::unique_ptr<HidConnection> open(const std::string& path, HidStatus& status) override {
    const std::wstring wide = WideFromUtf8(path);
    Handle hold(HoldByName(wide, status));
    if (!hold) return nullptr;
    Handle device(OpenExclusive(wide, status));
    if (!device) return nullptr;
    HIDP_CAPS caps{};
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!::HidD_GetPreparsedData(device.get(), &preparsed)) {
      status = Classify(wide, ::GetLastError());
      return nullptr;
    }
    const NTSTATUS parsed = ::HidP_GetCaps(preparsed, &caps);
    ::HidD_FreePreparsedData(preparsed);
    if (parsed != HIDP_STATUS_SUCCESS) {
      status = HidStatus::IoError;
      return nullptr;
    }
    auto connection =
        std::make_unique<Win32Connection>(wide, std::move(hold), std::move(device),
                                          caps.InputReportByteLength, caps.OutputReportByteLength);
    if (!connection->ok()) {
      status = HidStatus::IoError;
      return nullptr;
    }
    status = HidStatus::Ok;
    return connection;
  }

  std::unique_ptr<DeviceWatcher> watch() override { return MakeWin32Watcher(); }

  const void* claimScope() const override { return SystemClaimScope(); }
};

}  // namespace

std::unique_ptr<HidConnection> ConnectionOverHandle(std::wstring path, HANDLE device,
                                                    std::size_t inputLength,
                                                    std::size_t outputLength) {
  auto connection = std::make_unique<Win32Connection>(std::move(path), Handle(), Handle(device),
                                                      inputLength, outputLength);
  if (!connection->ok()) return nullptr;
  return connection;
}

HANDLE OpenExclusive(const std::wstring& path, HidStatus& status) {
  // Another process's enumeration opens the device for a moment to see whether it may (MayOpen);
  // a sharing violation that outlasts a few such moments is a holder.
  constexpr int kTries = 3;
  constexpr DWORD kPauseMs = 20;
  for (int attempt = 1;; ++attempt) {
    const HANDLE device = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
      status = HidStatus::Ok;
      return device;
    }
    const DWORD err = ::GetLastError();
    if (err != ERROR_SHARING_VIOLATION || attempt == kTries) {
      status = OpenStatus(err);
      ::SetLastError(err);
      return INVALID_HANDLE_VALUE;
    }
    ::Sleep(kPauseMs);
  }
}

HANDLE HoldByName(std::wstring_view path, HidStatus& status) {
  // A name has no room for every path, nor for its backslashes: the path's FNV-1a hash stands
  // for it.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : NormalDevicePath(path)) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  }
  std::wstring name = L"Local\\tessaline-programmer-";
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xf];
  const HANDLE hold = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  if (hold == nullptr) {
    t_lastOsError = ::GetLastError();
    status = HidStatus::IoError;
    return nullptr;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(hold);
    status = HidStatus::InUse;
    return nullptr;
  }
  status = HidStatus::Ok;
  return hold;
}

std::string NormalDevicePath(std::wstring_view path) {
  std::string out = Utf8FromWide(path);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> ListHidInterfaces() {
  std::vector<std::string> paths;
  ForEachHidInterface([&](const std::wstring& path) { paths.push_back(NormalDevicePath(path)); });
  return paths;
}

std::unique_ptr<HidBackend> MakeSystemBackend() { return std::make_unique<Win32Backend>(); }

}  // namespace tessaline::link
