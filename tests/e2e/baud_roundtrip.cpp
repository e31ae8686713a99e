// baud_roundtrip RATE: opens the one attached programmer through the platform's own backend as
// the window does (hidapi on Linux; on Windows the HID class driver, built into
// baud_roundtrip.exe), reads the bridge's baud rate (control report 0xFE), sets RATE (control
// report 0xFD) and reads it back. Prints "BAUD before=N set=ok after=N" and exits 0 when both
// reads and the setting succeeded.

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "diag/baud_rate.h"
#include "link/discovery.h"
#include "link/hid_backend.h"

namespace {

using namespace tessaline;

std::optional<std::uint32_t> Query(link::Programmer& programmer) {
  auto report = diag::BaudQueryRequest();
  if (programmer.GetControlReport(report) != link::HidStatus::Ok) return std::nullopt;
  // The reply must still be the query's report: a device answering another report is a fault.
  if (report[0] != link::kBaudQueryReportId) return std::nullopt;
  return diag::DecodeBaudQuery(report);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: baud_roundtrip RATE\n";
    return 2;
  }
  const auto rate = static_cast<std::uint32_t>(std::stoul(argv[1]));

  auto backend = link::MakeSystemBackend();
  auto connected = link::ConnectDevice(*backend);
  if (!connected.programmer) {
    std::cerr << "baud_roundtrip: cannot open the programmer (" << FailureName(connected.failure())
              << ")\n";
    return 1;
  }
  auto& programmer = *connected.programmer;

  const auto before = Query(programmer);
  const auto setting = diag::BaudSetReport(rate);
  const bool set = programmer.SetControlReport(setting) == link::HidStatus::Ok;
  const auto after = Query(programmer);

  std::cout << "BAUD before=" << (before ? std::to_string(*before) : "failed")
            << " set=" << (set ? "ok" : "failed")
            << " after=" << (after ? std::to_string(*after) : "failed") << '\n';
  return before && set && after ? 0 : 1;
}
