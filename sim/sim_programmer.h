#pragma once
// The simulated programmer: the device side of the protocol, in-process. The Engine is the
// protocol alone (output reports in, input reports out) so that other transports can carry it;
// SimBackend (sim_backend.h) puts engines behind the HidBackend interface with plug and unplug on
// demand.
//
// What the programmer does, as the host sees it:
// - Output reports have id 2, a count n (1 to 58) and n data bytes; reports with another id or
//   a count out of range are ignored.
// - A command is one report: connect 0x55, close 0xFF, begin 0x02, header 0x03 followed by the
//   image length (24 bits, big-endian) and the chip's device code. Other commands are ignored
//   and not answered.
// - After a header announcing L > 0 the programmer takes the image in data blocks that it
//   counts itself: 512 bytes each, and when L is not a multiple of 512 the last block carries
//   (L mod 512) + 1 bytes. A block is answered once all its bytes are in. A one-byte report at
//   the start of a block (no block is that short) is taken as a command: a host that gave up
//   half-way can still close the link.
// - Every payload is answered with one 64-byte input report: id 1, count 1, status 0xAA.
// - Control reports: 0xFE reads the baud rate (big-endian in bytes 1 to 4), 0xFD sets it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // StrayReports: the stray reports carry 0xAA in byte 2 (a reader that does not look at the id
  // would take them for the answer); the real answer follows them after `delay`.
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
  std::string serial;          // empty: one is made up from the index
  bool accessible = true;      // false: listed, but opening it fails with PermissionDenied
  bool heldElsewhere = false;  // true: listed, but opening it fails with InUse, as when another
                               // program holds it
};

// Reads a fault from its short form, as the command line and the window's environment take it:
//   noanswer@K  status@K[:VALUE]  refuse@K[:VALUE]  unplug@K  stray@K[:MS]  oversized@K
//   slow@K:MS
// K is the step (0 = the first payload since plugging in, usually the connect command); VALUE
// is a status byte other than 0xAA (default 0x55). status answers VALUE and 0xAA 10 ms later,
// refuse answers VALUE only. Null when `text` is not one of these.
std::optional<Fault> ParseFault(std::string_view text);

// What the programmer reassembled from what it received.
struct Received {
  unsigned connects = 0, closes = 0, begins = 0, headers = 0;
  std::uint32_t announcedLength = 0;
  std::uint8_t chipCode = 0;
  std::vector<std::uint8_t> image;      // every data byte received after the last header
  std::vector<std::size_t> blockSizes;  // sizes of the data blocks after the last header
  std::uint32_t baudRate = 115200;      // set through the 0xFD control report
  unsigned stepsReceived = 0;
};

// One input report to send, `after` this long after the report before it (or, for the first,
// after the output report that it answers) on top of the transport's own time per report.
struct TimedReport {
  std::chrono::milliseconds after{0};
  std::vector<std::uint8_t> bytes;
};

// Length of the programmer's input reports, id byte included.
inline constexpr std::size_t kSimInputReportLength = 64;
// Length of the oversized answer of Fault::Oversized (longer than any read buffer of ours).
inline constexpr std::size_t kSimOversizedReportLength = 300;

class Engine {
 public:
  explicit Engine(Options options = {});
  // One output report arrived. Returns the input reports to send back, in order, each with the
  // pause before it; each is a full input report with the id in byte 0.
  std::vector<TimedReport> Answer(std::span<const std::uint8_t> report);
  // Control reports.
  bool OnGetControlReport(std::span<std::uint8_t> report);
  bool OnSetControlReport(std::span<const std::uint8_t> report);
  // Fault bookkeeping for the transport: unplug requested (from the report that asked for it
  // on; that report and everything after it go unanswered).
  bool WantsUnplug() const;
  Received received() const;
  const Options& options() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tessaline::link::sim
