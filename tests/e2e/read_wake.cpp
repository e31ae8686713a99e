// read_wake: opens the one attached programmer through the platform's own backend (hidapi's open
// and a read through our own hidraw descriptor on Linux; on Windows the HID class driver, built
// into read_wake.exe), starts a read with a limit of ten minutes on a thread of its own, and wakes
// it with interruptRead, as a receive thread's stop does; then reads once more, which must return
// at once, and asks for the baud rate, which must still go through. Prints
// "WAKE read=timeout again=timeout control=ok" and exits 0 when all three did; a read that the wake
// misses keeps it running for ten minutes (the scenario's time limit ends it first).

#include <chrono>
#include <cstdint>
#include <iostream>
#include <thread>
#include <vector>

#include "diag/baud_rate.h"
#include "link/hid_backend.h"

namespace {

using namespace tessaline;
using namespace std::chrono_literals;

const char* Name(link::HidStatus status) {
  switch (status) {
    case link::HidStatus::Ok:
      return "ok";
    case link::HidStatus::Timeout:
      return "timeout";
    case link::HidStatus::DeviceGone:
      return "gone";
    default:
      return "failed";
  }
}

}  // namespace

int main() {
  auto backend = link::MakeSystemBackend();
  const auto found = backend->enumerate();
  if (found.size() != 1) {
    std::cerr << "read_wake: " << found.size() << " programmers attached, not one\n";
    return 1;
  }
  link::HidStatus opened = link::HidStatus::IoError;
  const auto connection = backend->open(found.front().path, opened);
  if (!connection) {
    std::cerr << "read_wake: cannot open " << found.front().path << " (" << Name(opened) << ")\n";
    return 1;
  }

  // The programmer sends nothing unasked: the read waits until it is woken.
  link::HidStatus first = link::HidStatus::Ok;
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(link::kReadBufferSize);
    std::size_t received = 0;
    first = connection->readInterrupt(buffer, 10min, received);
  });
  std::this_thread::sleep_for(200ms);  // most likely waiting by now; the wake holds either way
  connection->interruptRead();
  reader.join();

  std::vector<std::uint8_t> buffer(link::kReadBufferSize);
  std::size_t received = 0;
  const link::HidStatus again = connection->readInterrupt(buffer, 10min, received);
  auto query = diag::BaudQueryRequest();
  const link::HidStatus control = connection->getControlReport(query);

  std::cout << "WAKE read=" << Name(first) << " again=" << Name(again)
            << " control=" << Name(control) << '\n';
  return first == link::HidStatus::Timeout && again == link::HidStatus::Timeout &&
                 control == link::HidStatus::Ok
             ? 0
             : 1;
}
