#pragma once
// The simulated programmer: the device side of the protocol, in-process. The Engine is the
// protocol alone (output reports in, input reports out) so that other transports can carry it;
// SimBackend puts engines behind the HidBackend interface with plug and unplug on demand.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/hid_backend.h"

namespace tessaline::link::sim {

// Steps are numbered from 0 in the order the programmer receives payloads since it was plugged
// in: connect, begin, header, each data block, close... (a payload is one command or one block).
struct Fault {
  enum class Kind : std::uint8_t {
    NoAnswer,      // the step is received but never answered
    Status,        // answered with `status` (not 0xAA); then, after `delay`, with 0xAA if `recover`
    Unplug,        // the programmer disappears when the step arrives
    StrayReports,  // reports with ids other than 1 are sent before the answer
    Oversized,     // the answer comes in an input report longer than the read buffer
    SlowAnswer,    // the answer comes after `delay`
  };
  Kind kind = Kind::NoAnswer;
  unsigned step = 0;
  std::uint8_t status = 0x55;
  bool recover = true;
  std::chrono::milliseconds delay{0};
};

struct Options {
  // Time per 64-byte report each way; 1 ms models a USB full-speed device (one report per frame).
  std::chrono::microseconds reportDelay{0};
  std::vector<Fault> faults;
  std::string serial;  // empty: one is made up from the index
};

// What the programmer reassembled from what it received.
struct Received {
  unsigned connects = 0, closes = 0, begins = 0, headers = 0;
  std::uint32_t announcedLength = 0;
  std::uint8_t chipCode = 0;
  std::vector<std::uint8_t> image;       // every data byte received after the last header
  std::vector<std::size_t> blockSizes;   // sizes of the data blocks after the last header
  std::uint32_t baudRate = 115200;       // set through the 0xFD control report
  unsigned stepsReceived = 0;
};

class Engine {
 public:
  explicit Engine(Options options = {});
  // One output report arrived. Returns the input reports to send back, in order; each is a full
  // input report with the id in byte 0.
  std::vector<std::vector<std::uint8_t>> OnOutputReport(std::span<const std::uint8_t> report);
  // Control reports.
  bool OnGetControlReport(std::span<std::uint8_t> report);
  bool OnSetControlReport(std::span<const std::uint8_t> report);
  // Fault bookkeeping for the transport: unplug requested, delay before the pending answer.
  bool WantsUnplug() const;
  std::chrono::milliseconds AnswerDelay() const;
  Received received() const;
  const Options& options() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class SimBackend final : public HidBackend {
 public:
  SimBackend();
  ~SimBackend() override;

  // Attaches a programmer and raises an arrival; returns its path ("sim:0", "sim:1", ...).
  std::string Plug(Options options = {});
  // Detaches it and raises a removal; an open connection to it fails from then on.
  void Unplug(const std::string& path);
  // Raises an arrival or removal of an unrelated HID device (a keyboard).
  void RaiseUnrelated(DeviceEventKind kind);
  // What the programmer at `path` received (also after it was unplugged).
  Received ReceivedBy(const std::string& path) const;

  std::vector<DeviceInfo> enumerate() override;
  std::unique_ptr<HidConnection> open(const std::string& path, HidStatus& status) override;
  std::unique_ptr<DeviceWatcher> watch() override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tessaline::link::sim
