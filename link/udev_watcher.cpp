#include "link/udev_watcher.h"

#include <libudev.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace tessaline::link {
namespace {

class UdevWatcher final : public DeviceWatcher {
 public:
  UdevWatcher(udev* context, udev_monitor* monitor) : udev_(context), monitor_(monitor) {}
  ~UdevWatcher() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  UdevWatcher(const UdevWatcher&) = delete;
  UdevWatcher& operator=(const UdevWatcher&) = delete;

  Waitable waitable() const override { return {udev_monitor_get_fd(monitor_)}; }

  std::vector<DeviceEvent> takeEvents() override {
    std::vector<DeviceEvent> events;
    // The monitor's socket is non-blocking: this drains what is pending and returns.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      const char* action = udev_device_get_action(device);
      const char* node = udev_device_get_devnode(device);
      std::string path = node ? node : std::string("/dev/") + udev_device_get_sysname(device);
      if (action && std::strcmp(action, "add") == 0) {
        events.push_back({DeviceEventKind::Arrival, std::move(path)});
      } else if (action && std::strcmp(action, "remove") == 0) {
        events.push_back({DeviceEventKind::Removal, std::move(path)});
      }
      udev_device_unref(device);
    }
    return events;
  }

 private:
  udev* udev_;
  udev_monitor* monitor_;
};

// Events from udevd come after its rules ran, so a new node already has the permissions the
// uaccess rule gives it; that is the source we want. Where no udevd runs (containers, a minimal
// guest) nothing would ever arrive on it, so the kernel's own events are taken instead.
udev_monitor* NewMonitor(udev* context) {
  if (::access("/run/udev/control", F_OK) == 0) {
    if (udev_monitor* m = udev_monitor_new_from_netlink(context, "udev")) return m;
  }
  return udev_monitor_new_from_netlink(context, "kernel");
}

}  // namespace

std::unique_ptr<DeviceWatcher> MakeUdevWatcher() {
  udev* context = udev_new();
  if (!context) return nullptr;
  udev_monitor* monitor = NewMonitor(context);
  if (!monitor) {
    udev_unref(context);
    return nullptr;
  }
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  return std::make_unique<UdevWatcher>(context, monitor);
}

}  // namespace tessaline::link
