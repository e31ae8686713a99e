// uhid_programmer: the simulated programmer's protocol engine behind a real kernel HID device.
// It creates a USB HID device 10c4:8468 through /dev/uhid, so that hidraw, hidapi and udev see
// what they would see for the real programmer, and answers its reports with link::sim::Engine,
// the same engine the in-process simulator runs. When it ends (SIGTERM, SIGINT, or an unplug
// fault) it prints one line telling what it received:
//
//   PROGRAMMER connects=1 closes=1 begins=1 headers=1 length=130047 chip=0x25 crc=0x1a2b
//              bytes=130047 blocks=512*253,511 baud=115200 steps=258 unplugged=0 gets=0
//
// gets counts the control requests for an input report (GET_REPORT) that reached the device.
//
// With --unplug-after-close-ms N the device goes away by itself N ms after the answer to the
// first close command left, as an operator takes a box off the line once it is loaded.
//
// Faults are the simulator's, in its short form: --fault noanswer@3, --fault unplug@5,
// --fault status@2:0x55, --fault slow@4:300, --fault stray@1, --fault oversized@1.

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "link/hid_types.h"
#include "sim/sim_programmer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace sim = tessaline::link::sim;

// Vendor-defined collection: input report 1 (63 bytes), output report 2 (60 bytes), and the
// bridge's control reports 0xFE (input, the baud-rate query) and 0xFD (output, the setting),
// 60 bytes each, also declared as feature reports so either kind of control request fits.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x85, 0x01,        //   Report ID (1)
    0x95, 0x3F,        //   Report Count (63)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x85, 0x02,        //   Report ID (2)
    0x95, 0x3C,        //   Report Count (60)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0x85, 0xFE,        //   Report ID (0xFE)
    0x95, 0x3C,        //   Report Count (60)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Var, Abs)
    0x09, 0x01,        //   Usage (1)
    0xB1, 0x02,        //   Feature (Data, Var, Abs)
    0x85, 0xFD,        //   Report ID (0xFD)
    0x95, 0x3C,        //   Report Count (60)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Var, Abs)
    0x09, 0x01,        //   Usage (1)
    0xB1, 0x02,        //   Feature (Data, Var, Abs)
    0xC0,              // End Collection
};

// CRC-16/KERMIT, bit by bit: the programmer's own check of what arrived, independent of the
// table-driven one the tool shows.
std::uint16_t Crc16Kermit(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return crc;
}

// "512*253,511": the block sizes, runs folded.
std::string FoldSizes(const std::vector<std::size_t>& sizes) {
  std::ostringstream out;
  for (std::size_t i = 0; i < sizes.size();) {
    std::size_t run = 1;
    while (i + run < sizes.size() && sizes[i + run] == sizes[i]) ++run;
    if (i) out << ',';
    out << sizes[i];
    if (run > 1) out << '*' << run;
    i += run;
  }
  return sizes.empty() ? "-" : out.str();
}

class UhidDevice {
 public:
  UhidDevice() : fd_(::open("/dev/uhid", O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error(std::string("/dev/uhid: ") + std::strerror(errno));
  }
  ~UhidDevice() {
    Destroy();
    ::close(fd_);
  }
  UhidDevice(const UhidDevice&) = delete;
  UhidDevice& operator=(const UhidDevice&) = delete;

  int fd() const { return fd_; }
  bool created() const { return created_; }

  void Create(const std::string& serial) {
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    auto& c = ev.u.create2;
    std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "Tessaline UHID programmer");
    std::snprintf(reinterpret_cast<char*>(c.phys), sizeof c.phys, "uhid-programmer");
    std::snprintf(reinterpret_cast<char*>(c.uniq), sizeof c.uniq, "%s", serial.c_str());
    c.rd_size = sizeof kReportDescriptor;
    c.bus = 0x03;  // BUS_USB
    c.vendor = tessaline::link::kVendorId;
    c.product = tessaline::link::kProductId;
    std::memcpy(c.rd_data, kReportDescriptor, sizeof kReportDescriptor);
    Write(ev);
    created_ = true;
  }

  // The programmer disappears: the kernel removes the hidraw node and open handles fail.
  void Destroy() {
    if (!created_) return;
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    Write(ev);
    created_ = false;
  }

  void Input(const std::vector<std::uint8_t>& report) {
    uhid_event ev{};
    ev.type = UHID_INPUT2;
    ev.u.input2.size = static_cast<std::uint16_t>(std::min(report.size(), sizeof ev.u.input2.data));
    std::memcpy(ev.u.input2.data, report.data(), ev.u.input2.size);
    Write(ev);
  }

  void Write(const uhid_event& ev) {
    if (::write(fd_, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) {
      throw std::runtime_error(std::string("write /dev/uhid: ") + std::strerror(errno));
    }
  }

  bool Read(uhid_event& ev) {
    const ssize_t n = ::read(fd_, &ev, sizeof ev);
    return n >= static_cast<ssize_t>(sizeof ev.type);
  }

 private:
  int fd_;
  bool created_ = false;
};

struct Settings {
  std::string serial = "E2E0001";
  unsigned reportDelayUs = 0;
  std::vector<std::string> faults;
  std::string imageOut;
  int unplugAfterCloseMs = -1;  // none
};

class UhidProgrammer {
 public:
  explicit UhidProgrammer(const Settings& settings)
      : settings_(settings), engine_(MakeOptions(settings)) {}

  int Run() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);
    const int sigfd = ::signalfd(-1, &mask, SFD_CLOEXEC);

    device_.Create(settings_.serial);
    while (device_.created()) {
      pollfd fds[2] = {{device_.fd(), POLLIN, 0}, {sigfd, POLLIN, 0}};
      if (::poll(fds, 2, PollTimeoutMs()) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) break;
      if (fds[0].revents & POLLIN) HandleEvent();
      SendDueAnswers();
      if (unplugAt_ && pending_.empty() && Clock::now() >= *unplugAt_) {
        unplugged_ = true;
        device_.Destroy();
      }
    }
    ::close(sigfd);
    device_.Destroy();
    Report();
    return 0;
  }

 private:
  static sim::Options MakeOptions(const Settings& s) {
    sim::Options options;
    options.reportDelay = std::chrono::microseconds(s.reportDelayUs);
    options.serial = s.serial;
    for (const auto& f : s.faults) {
      const auto fault = sim::ParseFault(f);
      if (!fault) throw std::invalid_argument("not a fault: " + f);
      options.faults.push_back(*fault);
    }
    return options;
  }

  int PollTimeoutMs() const {
    std::optional<Clock::time_point> next = unplugAt_;
    if (!pending_.empty()) next = pending_.front().due;
    if (!next) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
  }

  void HandleEvent() {
    uhid_event ev{};
    if (!device_.Read(ev)) return;
    switch (ev.type) {
      case UHID_OUTPUT: {
        const auto& out = ev.u.output;
        // hidraw sends an output report given to HIDIOCSOUTPUT the same way as a write when the
        // driver has an output path (usbhid and uhid have), so the baud-rate setting arrives
        // here too. Like the device, tell them apart by the report id.
        if (out.size > 0 && out.data[0] != tessaline::link::kOutputReportId) {
          engine_.OnSetControlReport({out.data, out.size});
          break;
        }
        auto answers = engine_.Answer({out.data, out.size});
        if (engine_.WantsUnplug()) {
          unplugged_ = true;
          device_.Destroy();
          return;
        }
        // Answers leave in order: a new one queues behind those still waiting.
        auto due = std::max(Clock::now(), pending_.empty() ? Clock::now() : pending_.back().due);
        for (auto& a : answers) {
          due += a.after + engine_.options().reportDelay;
          pending_.push_back({due, std::move(a.bytes)});
        }
        if (settings_.unplugAfterCloseMs >= 0 && !unplugAt_ && engine_.received().closes > 0) {
          unplugAt_ = due + std::chrono::milliseconds(settings_.unplugAfterCloseMs);
        }
        break;
      }
      case UHID_GET_REPORT: {
        ++gets_;
        uhid_event reply{};
        reply.type = UHID_GET_REPORT_REPLY;
        auto& r = reply.u.get_report_reply;
        r.id = ev.u.get_report.id;
        std::uint8_t buffer[tessaline::link::kReportSize] = {ev.u.get_report.rnum};
        const bool ok = engine_.OnGetControlReport(buffer);
        r.err = ok ? 0 : EIO;
        r.size = ok ? sizeof buffer : 0;
        std::memcpy(r.data, buffer, r.size);
        device_.Write(reply);
        break;
      }
      case UHID_SET_REPORT: {
        const auto& s = ev.u.set_report;
        const bool ok = engine_.OnSetControlReport({s.data, s.size});
        uhid_event reply{};
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = s.id;
        reply.u.set_report_reply.err = ok ? 0 : EIO;
        device_.Write(reply);
        break;
      }
      default:  // START, STOP, OPEN, CLOSE: nothing to do
        break;
    }
  }

  void SendDueAnswers() {
    const auto now = Clock::now();
    while (!pending_.empty() && pending_.front().due <= now) {
      device_.Input(pending_.front().report);
      pending_.pop_front();
    }
  }

  void Report() const {
    const sim::Received r = engine_.received();
    if (!settings_.imageOut.empty()) {
      std::ofstream(settings_.imageOut, std::ios::binary)
          .write(reinterpret_cast<const char*>(r.image.data()),
                 static_cast<std::streamsize>(r.image.size()));
    }
    // The checksum the tool shows covers the announced length; `bytes` tells what came beyond.
    const std::vector<std::uint8_t> announced(
        r.image.begin(), r.image.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                               r.announcedLength, r.image.size())));
    char crc[8];
    std::snprintf(crc, sizeof crc, "0x%04x", Crc16Kermit(announced));
    char chip[8];
    std::snprintf(chip, sizeof chip, "0x%02x", r.chipCode);
    std::cout << "PROGRAMMER connects=" << r.connects << " closes=" << r.closes
              << " begins=" << r.begins << " headers=" << r.headers
              << " length=" << r.announcedLength << " chip=" << chip << " crc=" << crc
              << " bytes=" << r.image.size() << " blocks=" << FoldSizes(r.blockSizes)
              << " baud=" << r.baudRate << " steps=" << r.stepsReceived
              << " unplugged=" << (unplugged_ ? 1 : 0) << " gets=" << gets_ << std::endl;
  }

  struct Pending {
    Clock::time_point due;
    std::vector<std::uint8_t> report;
  };

  Settings settings_;
  sim::Engine engine_;
  UhidDevice device_;
  std::deque<Pending> pending_;
  bool unplugged_ = false;
  std::optional<Clock::time_point> unplugAt_;  // --unplug-after-close-ms, once the close came
  unsigned gets_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"A simulated programmer behind a kernel HID device (/dev/uhid)", "uhid_programmer"};
  Settings settings;
  app.add_option("--serial", settings.serial, "Serial number the device reports");
  app.add_option("--report-delay-us", settings.reportDelayUs, "Time per answer report");
  app.add_option("--fault", settings.faults,
                 "noanswer@K, status@K[:VALUE], unplug@K, stray@K[:MS], oversized@K or "
                 "slow@K:MS (K: the step, 0 = the first payload since plugging in)");
  app.add_option("--image-out", settings.imageOut, "Write the received image bytes here");
  app.add_option("--unplug-after-close-ms", settings.unplugAfterCloseMs,
                 "Go away this long after the answer to the close command");
  CLI11_PARSE(app, argc, argv);

  try {
    return UhidProgrammer(settings).Run();
  } catch (const std::exception& e) {
    std::cerr << "uhid_programmer: " << e.what() << '\n';
    return 1;
  }
}
