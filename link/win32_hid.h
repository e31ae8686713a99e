#pragma once
// Windows only: what the HID backend and the hotplug watcher share.

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/hid_backend.h"

namespace tessaline::link {

// A device interface path as this backend keeps it: the system's path with ASCII letters in
// lower case. Windows compares these paths without regard to case, and SetupAPI and the device
// notifications spell the same device differently ("\\?\hid#vid_10c4..." and
// "\\?\HID#VID_10C4..."), so arrivals and removals match enumerated paths only once both are
// brought to one spelling.
std::string NormalDevicePath(std::wstring_view path);

// Opens `path` (a device interface, or any file) for reading and writing, overlapped, and shared
// with no one: while the handle is open every other open for reading or writing fails with a
// sharing violation, in this process and in any other. The programmer is opened so that one
// session at a time holds it. INVALID_HANDLE_VALUE with `status` set when it cannot be opened:
// InUse when another open holds it, NotFound, PermissionDenied or IoError.
HANDLE OpenExclusive(const std::wstring& path, HidStatus& status);

// The connection the backend makes of a programmer's handle, over any `device` opened for
// reading and writing in overlapped mode (a test's pipe), which it owns from here on (also when it
// returns null, when it cannot make its events). Input and output reports are of these lengths,
// report id included; `path` is looked for to tell a device gone from another failure.
std::unique_ptr<HidConnection> ConnectionOverHandle(std::wstring path, HANDLE device,
                                                    std::size_t inputLength,
                                                    std::size_t outputLength);

// Holds `path` among the processes of this session by a named object made for it (its name
// derived from the path in NormalDevicePath's spelling): null with `status` InUse while another
// holder's handle is open, IoError when the object cannot be made. The device's own open
// (OpenExclusive) shuts out every other program where the HID class driver checks sharing, as
// Windows' does; wine's does not, and this hold keeps our own processes to one session at a time
// there too. Closing the handle lets go.
HANDLE HoldByName(std::wstring_view path, HidStatus& status);

// The paths of every present device interface of the HID class, whatever the device.
std::vector<std::string> ListHidInterfaces();

// Arrivals and removals of HID devices; null if neither notifications nor polling can start.
std::unique_ptr<DeviceWatcher> MakeWin32Watcher();

}  // namespace tessaline::link
