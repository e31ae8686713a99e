// The real backend: hidapi over hidraw on Linux. Paths are hidraw device nodes ("/dev/hidraw3"),
// found through udev (udev_enumerate.h), the same that the udev watcher reports; hidapi opens
// them. Report ids travel in byte 0 both ways.

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "link/exclusive_lock.h"
#include "link/hid_backend.h"
#include "link/udev_enumerate.h"
#include "link/udev_watcher.h"

namespace tessaline::link {
namespace {

// hid_init/hid_exit are process-wide: the first holder initialises the library, the last one
// to go releases it. Every backend and every connection holds one, so the library stays up while
// a connection outlives its backend.
class HidapiLibrary {
 public:
  static std::shared_ptr<HidapiLibrary> Acquire() {
    std::lock_guard lock(Mutex());
    auto held = Current().lock();
    if (!held) {
      held = std::shared_ptr<HidapiLibrary>(new HidapiLibrary);
      Current() = held;
    }
    return held;
  }
  ~HidapiLibrary() {
    if (ok_) hid_exit();
  }
  bool ok() const { return ok_; }

  // The library keeps process-wide state for opening devices: those calls are made one at a
  // time, whichever thread and whichever backend makes them. The Windows backend talks
  // to the system directly and needs no such guard, so callers above the backend take none.
  static std::unique_lock<std::mutex> OneCallAtATime() {
    static std::mutex m;
    return std::unique_lock(m);
  }

 private:
  HidapiLibrary() : ok_(hid_init() == 0) {}
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::weak_ptr<HidapiLibrary>& Current() {
    static std::weak_ptr<HidapiLibrary> current;
    return current;
  }
  bool ok_;
};

bool MayOpen(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; }

// The errno of this thread's last failed call on a node (HidConnection::lastOsError).
thread_local int t_lastOsError = 0;

// Why the node could not be opened (`err` the errno of the open).
HidStatus OpenFailure(const std::string& path, int err) {
  t_lastOsError = err;
  if (err == ENOENT || ::access(path.c_str(), F_OK) != 0) return HidStatus::NotFound;
  if (err == EACCES || err == EPERM || !MayOpen(path)) return HidStatus::PermissionDenied;
  return HidStatus::IoError;
}

// A failed call on the node: gone, or some other trouble.
HidStatus Classify(const std::string& path, int err) {
  t_lastOsError = err;
  if (err == ENODEV || ::access(path.c_str(), F_OK) != 0) return HidStatus::DeviceGone;
  return HidStatus::IoError;
}

// hidapi opens the node, and everything after that goes through a descriptor of our own on the
// same node: hidapi 0.13 keeps one error string per device that hid_read_timeout, hid_write and
// hid_get_input_report each free and replace, so calls from two threads (a read and a write
// failing together when the programmer is unplugged) could free it twice. What those calls do on
// hidraw is done here directly instead: poll() and read() for an interrupt input report, write()
// for an interrupt output report, the HIDIOCGINPUT and HIDIOCSOUTPUT ioctls for the control
// transfers. A read waits on the node and on a wake-up descriptor of the connection's own (an
// eventfd, which hid_read_timeout has no room for), so that interruptRead ends it at once.
// hidapi's descriptor also gets a copy of each input report, never read; the kernel keeps at most
// 64 of them and drops the rest.
class HidapiConnection final : public HidConnection {
 public:
  HidapiConnection(std::shared_ptr<HidapiLibrary> library, hid_device* device, std::string path,
                   int fd, int wake)
      : library_(std::move(library)),
        device_(device),
        path_(std::move(path)),
        fd_(fd),
        wake_(wake) {}
  // hidapi's descriptor goes first; ours, which holds the lock, last.
  ~HidapiConnection() override {
    hid_close(device_);
    ::close(wake_);
    ::close(fd_);
  }
  HidapiConnection(const HidapiConnection&) = delete;
  HidapiConnection& operator=(const HidapiConnection&) = delete;

  // A read never waits longer than this in one call, whatever it was asked (poll takes an int of
  // milliseconds).
  static constexpr std::chrono::milliseconds kLongestRead = std::chrono::hours(24);

  // hidapi 0.13 cannot tell an input report's length. hidraw hands over one whole report per
  // read and cuts it at the end of the buffer given, so the reader's full buffer serves.
  std::size_t inputReportLength() const override { return kReadBufferSize; }

  // The node is readable when a report waits, and hangs up (POLLHUP, POLLERR) once the device is
  // gone; the wake-up descriptor is readable from interruptRead on, for good (it is never
  // drained). A signal's interruption waits again for what is left of the time.
  HidStatus readInterrupt(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                          std::size_t& received) override {
    received = 0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::clamp(timeout, std::chrono::milliseconds::zero(), kLongestRead);
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fds[2] = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
      const int ready = ::poll(
          fds, 2, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
      if (ready < 0) {
        if (errno == EINTR) continue;
        t_lastOsError = errno;
        return HidStatus::IoError;
      }
      if (fds[0].revents != 0) return HidStatus::Timeout;
      if (ready == 0) return HidStatus::Timeout;
      if (fds[1].revents & POLLIN) break;
      if (fds[1].revents & (POLLHUP | POLLERR)) {
        t_lastOsError = ENODEV;
        return HidStatus::DeviceGone;
      }
      t_lastOsError = EBADF;  // POLLNVAL: the descriptor is not open
      return HidStatus::IoError;
    }
    ssize_t n;
    do {
      n = ::read(fd_, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Classify(path_, errno);
    received = std::min(static_cast<std::size_t>(n), buffer.size());
    return HidStatus::Ok;
  }

  void interruptRead() override {
    const std::uint64_t one = 1;
    // Fails only once the counter is near its end, when the descriptor is readable already.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  }

  OsError lastOsError() const override { return OsError::Errno(t_lastOsError); }

  // An interrupt output report: hidraw sends it on the interrupt OUT endpoint.
  HidStatus writeInterrupt(std::span<const std::uint8_t> report) override {
    ssize_t n;
    do {
      n = ::write(fd_, report.data(), report.size());
    } while (n < 0 && errno == EINTR);
    return n >= 0 ? HidStatus::Ok : Classify(path_, errno);
  }

  // The baud-rate query (report 0xFE) is a GET_REPORT control transfer of an input report
  // (HIDIOCGINPUT, what hid_get_input_report does on hidraw).
  HidStatus getControlReport(std::span<std::uint8_t> report) override {
    return ::ioctl(fd_, HIDIOCGINPUT(report.size()), report.data()) >= 0 ? HidStatus::Ok
                                                                         : Classify(path_, errno);
  }

  // The baud-rate setting (report 0xFD) is a SET_REPORT control transfer of an output report
  // (HIDIOCSOUTPUT, what hid_send_output_report of hidapi 0.15 does); a plain write would go to
  // the interrupt OUT endpoint instead.
  HidStatus setControlReport(std::span<const std::uint8_t> report) override {
    return ::ioctl(fd_, HIDIOCSOUTPUT(report.size()), report.data()) >= 0 ? HidStatus::Ok
                                                                          : Classify(path_, errno);
  }

 private:
  std::shared_ptr<HidapiLibrary> library_;
  hid_device* device_;
  std::string path_;
  int fd_;
  int wake_;
};

class HidapiBackend final : public HidBackend {
 public:
  HidapiBackend() : library_(HidapiLibrary::Acquire()) {}

  // Every hidraw node of the programmer's ids, found through udev rather than hid_enumerate:
  // hidapi 0.13 follows a node that is being removed into its HID device's uevent and crashes on
  // the attribute it no longer finds. Nothing but the ids is filtered on: a device behind UHID (a
  // test rig) has no USB device above it and may name any bus.
  std::vector<DeviceInfo> enumerate() override {
    if (!library_->ok()) return {};
    std::vector<DeviceInfo> found = EnumerateHidraw(kVendorId, kProductId);
    for (DeviceInfo& info : found) info.accessible = MayOpen(info.path);
    return found;
  }

  // Our own descriptor on the node comes first and is locked (LockExclusive) before hidapi opens
  // the node: a programmer that another session holds, in any process, is refused before
  // anything is sent to it. The lock lives as long as that descriptor, which the connection
  // closes last.
  std::unique_ptr<HidConnection> open(const std::string& path, HidStatus& status) override {
    if (!library_->ok()) {
      status = HidStatus::IoError;
      return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      status = OpenFailure(path, errno);
      return nullptr;
    }
    status = LockExclusive(fd);
    if (status != HidStatus::Ok) {
      t_lastOsError = errno;
      ::close(fd);
      return nullptr;
    }
    // hidapi 0.13 opens the node and asks its report descriptor's size, and reads nothing of
    // sysfs here: a node removed meanwhile fails the open or the ask.
    auto oneAtATime = HidapiLibrary::OneCallAtATime();
    hid_device* device = hid_open_path(path.c_str());
    const int err = errno;
    oneAtATime.unlock();
    if (!device) {
      status = OpenFailure(path, err);
      ::close(fd);
      return nullptr;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
      t_lastOsError = errno;
      status = HidStatus::IoError;
      hid_close(device);
      ::close(fd);
      return nullptr;
    }
    status = HidStatus::Ok;
    return std::make_unique<HidapiConnection>(library_, device, path, fd, wake);
  }

  std::unique_ptr<DeviceWatcher> watch() override { return MakeUdevWatcher(); }

  const void* claimScope() const override { return SystemClaimScope(); }

 private:
  std::shared_ptr<HidapiLibrary> library_;
};

}  // namespace

std::unique_ptr<HidBackend> MakeHidapiBackend() { return std::make_unique<HidapiBackend>(); }

std::unique_ptr<HidBackend> MakeSystemBackend() { return MakeHidapiBackend(); }

}  // namespace tessaline::link
