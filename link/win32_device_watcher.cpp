// Arrivals and removals of HID devices on Windows, as Windows tells them to a window: a
// message-only window on a thread of its own, registered with RegisterDeviceNotification for the
// device interfaces of the HID class. Each WM_DEVICECHANGE arrival or removal of such an
// interface becomes one DeviceEvent carrying the interface's path.

#include <windows.h>
// after windows.h
#include <dbt.h>
extern "C" {
#include <hidsdi.h>
}

#include <future>
#include <thread>

#include "link/device_event_queue.h"
#include "link/polling_watcher.h"
#include "link/win32_hid.h"

namespace tessaline::link {
namespace {

constexpr wchar_t kWindowClass[] = L"TessalineDeviceWatcher";

// Without notifications (the registration fails, or no window can be made, as in a service
// without a desktop) the list of HID interfaces is compared every half second instead: long
// enough to cost nothing, short enough that a programmer plugged in on a production line is
// picked up before the operator reaches for the next unit.
constexpr std::chrono::milliseconds kPollPeriod{500};

class NotifyWatcher final : public DeviceWatcher {
 public:
  // Starts the window's thread and waits until it is registered (or has failed), so that no
  // arrival falls between this and the caller's first look at the attached devices.
  bool Start() {
    std::promise<bool> registered;
    std::future<bool> result = registered.get_future();
    thread_ = std::thread([this, &registered] { Run(registered); });
    if (result.get()) return true;
    thread_.join();
    return false;
  }

  ~NotifyWatcher() override {
    if (!thread_.joinable()) return;
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }

  Waitable waitable() const override { return events_.waitable(); }
  std::vector<DeviceEvent> takeEvents() override { return events_.Take(); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<NotifyWatcher*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_DEVICECHANGE:
        if (self) self->OnDeviceChange(wParam, lParam);
        return TRUE;
      case WM_CLOSE:
        if (self && self->registration_) ::UnregisterDeviceNotification(self->registration_);
        ::DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
      default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
  }

  void OnDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
    const auto* iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    const DeviceEventKind kind =
        event == DBT_DEVICEARRIVAL ? DeviceEventKind::Arrival : DeviceEventKind::Removal;
    events_.Push({kind, NormalDevicePath(iface->dbcc_name)});
  }

  static bool RegisterClassOnce(HINSTANCE instance) {
    static const bool registered = [instance] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = WindowProc;
      wc.hInstance = instance;
      wc.lpszClassName = kWindowClass;
      return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
  }

  void Run(std::promise<bool>& registered) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    if (RegisterClassOnce(instance)) {
      window_ = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, this);
    }
    if (window_) {
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      ::HidD_GetHidGuid(&filter.dbcc_classguid);
      registration_ = ::RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
      if (!registration_) {
        ::DestroyWindow(window_);
        window_ = nullptr;
      }
    }
    if (!window_) {
      registered.set_value(false);
      return;
    }
    registered.set_value(true);
    // Ends with WM_QUIT, which the destructor's WM_CLOSE leads to.
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  }

  DeviceEventQueue events_;
  HWND window_ = nullptr;
  HDEVNOTIFY registration_ = nullptr;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<DeviceWatcher> MakeWin32Watcher() {
  auto watcher = std::make_unique<NotifyWatcher>();
  if (watcher->Start()) return watcher;
  return MakePollingWatcher(ListHidInterfaces, kPollPeriod);
}

}  // namespace tessaline::link
