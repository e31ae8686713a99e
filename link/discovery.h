#pragma once
// Finding and opening the programmer, and what a device-change event means for an open one.
// Both front ends use this; the window turns the outcomes into its message boxes, the command
// line into stderr text and exit codes.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "link/hid_backend.h"
#include "link/programmer.h"

namespace tessaline::link {

enum class ConnectStatus : std::uint8_t {
  Opened,
  NoProgrammer,        // "没有发现脱机编程器."
  SeveralProgrammers,  // "发现多个脱机编程器，请只连接一个。" (unless a path picks one)
  PermissionDenied,  // "无法连接脱机编程器." plus the udev hint
  OpenFailed,        // "无法连接脱机编程器."
  InUse,  // another program holds it: "无法连接脱机编程器：另一个程序正在使用它。"
};

struct ConnectResult {
  ConnectStatus status = ConnectStatus::NoProgrammer;
  std::unique_ptr<Programmer> programmer;  // set when Opened
  std::vector<DeviceInfo> attached;        // what enumeration saw
  // The programmer picked and opened, or refused (PermissionDenied, OpenFailed, InUse).
  std::optional<DeviceInfo> chosen;
  // OpenFailed because this process holds that programmer open already (it was not opened a
  // second time and no second reader started).
  bool alreadyOpen = false;
  Failure failure() const;
};

// Counts the attached programmers and opens the single one, or the one at `path` when given
// (then other programmers may be attached; a path not attached is NoProgrammer). The receive
// thread runs once this returns Opened.
//
// A programmer that a live Programmer of this process holds is not opened again (OpenFailed with
// alreadyOpen); one that another program holds is refused at once (InUse), before a report is
// sent (see OpenExclusive). Callers avoid asking: the window disables "刷新" while a programmer is
// open, and OnDeviceChange asks for a connect only when none is open. Drop a removed Programmer
// before connecting again: its path stays held until it is destroyed.
ConnectResult ConnectDevice(HidBackend& backend, const std::optional<std::string>& path = {});

// What a hotplug event means for the window or command line holding `open` (null if none).
enum class DeviceChangeAction : std::uint8_t {
  None,        // unrelated device, or our programmer is still there: nothing to do or say
  TryConnect,  // a programmer arrived while none is open: run ConnectDevice
  Removed,     // the programmer we had open is gone: run the removal sequence
};
//
// On Removed the owner runs its removal sequence and destroys the Programmer (which stops and
// joins its receive thread). A thread that waits for an acknowledgement while another handles the
// events is woken by calling NotifyRemoved() on the programmer first.
DeviceChangeAction OnDeviceChange(HidBackend& backend, const DeviceEvent& event,
                                  const Programmer* open);

}  // namespace tessaline::link
