// The simulated programmer's protocol engine: output reports in, input reports out. It knows
// nothing about time or transport; SimBackend (sim_backend.h) and other transports carry it.

#include "sim/sim_programmer.h"

#include <algorithm>
#include <charconv>

#include "link/hid_types.h"

namespace tessaline::link::sim {
namespace {

constexpr std::uint8_t kConnect = 0x55;
constexpr std::uint8_t kClose = 0xFF;
constexpr std::uint8_t kBegin = 0x02;
constexpr std::uint8_t kHeader = 0x03;
// The command byte, three length bytes and the chip code.
constexpr std::size_t kHeaderLength = 5;
constexpr std::uint32_t kBlockSize = 512;

// The size of the block that starts at `pos` of an image of `length` bytes, as the programmer
// counts it: 512, or one more than what remains when less than 512 remains.
std::uint32_t BlockSizeAt(std::uint32_t length, std::uint32_t pos) {
  // Needs pos <= length, as the subtraction is unsigned. For 1000 bytes, position 0 gives 512, and
  // position 512 leaves 488 and gives 489.
  const std::uint32_t rest = length - pos;
  return rest + 1 < kBlockSize ? rest + 1 : kBlockSize;
}

// `length` must be at least 3; the bytes after the status stay zero.
std::vector<std::uint8_t> AckReport(std::uint8_t status, std::size_t length) {
  std::vector<std::uint8_t> report(length, 0);
  report[0] = kInputReportId;
  report[1] = 1;  // one data byte follows: the status
  report[2] = status;
  return report;
}

// A report that is not an acknowledgement but looks like one from byte 1 on.
std::vector<std::uint8_t> StrayReport(std::uint8_t id) {
  std::vector<std::uint8_t> report(kSimInputReportLength, 0);
  report[0] = id;
  report[1] = 0x3F;
  report[2] = kAckOk;
  return report;
}

}  // namespace

struct Engine::State {
  mutable std::mutex mutex;
  Options options;
  Received received;
  bool unplugRequested = false;

  // Data phase: the image announced by the last header is still coming.
  bool inData = false;
  // Moves on only when a block is complete; until then the new bytes are counted in blockFilled.
  std::uint32_t dataPos = 0;        // image bytes taken so far
  std::uint32_t blockFilled = 0;    // bytes of the current block taken so far
  std::uint32_t blockExpected = 0;  // size of the current block

  // The first fault listed for a step wins; later ones with the same step have no effect.
  const Fault* FaultAt(unsigned step) const {
    for (const Fault& f : options.faults) {
      if (f.step == step) return &f;
    }
    return nullptr;
  }

  // The answer to the payload that just completed, with its step's fault applied.
  std::vector<TimedReport> AnswerStep() {
    // Steps count from 0 over the engine's whole life; no command resets them. After connect,
    // begin and header (0, 1, 2) the first data block is step 3. A step whose answer is withheld
    // still counts.
    const unsigned step = received.stepsReceived++;
    std::vector<TimedReport> out;
    const Fault* fault = FaultAt(step);
    if (!fault) {
      out.push_back({{}, AckReport(kAckOk, kSimInputReportLength)});
      return out;
    }
    switch (fault->kind) {
      case Fault::Kind::NoAnswer:
      case Fault::Kind::Unplug:  // handled when the step began
        break;
      case Fault::Kind::Status:
        out.push_back({{}, AckReport(fault->status, kSimInputReportLength)});
        // The delay runs from the report before it, since SimBackend adds the delays of one answer
        // up.
        if (fault->recover) out.push_back({fault->delay, AckReport(kAckOk, kSimInputReportLength)});
        break;
      case Fault::Kind::StrayReports:
        out.push_back({{}, StrayReport(kOutputReportId)});
        out.push_back({{}, StrayReport(kBaudQueryReportId)});
        out.push_back({fault->delay, AckReport(kAckOk, kSimInputReportLength)});
        break;
      case Fault::Kind::Oversized:
        out.push_back({{}, AckReport(kAckOk, kSimOversizedReportLength)});
        break;
      case Fault::Kind::SlowAnswer:
        out.push_back({fault->delay, AckReport(kAckOk, kSimInputReportLength)});
        break;
    }
    return out;
  }

  std::vector<TimedReport> OnCommand(std::span<const std::uint8_t> data) {
    // data[0] exists because OnReport refuses a count of zero. Connect, close and begin also
    // abandon an image that is still coming.
    switch (data[0]) {
      case kConnect:
        ++received.connects;
        inData = false;
        break;
      case kClose:
        ++received.closes;
        inData = false;
        break;
      case kBegin:
        ++received.begins;
        inData = false;
        break;
      case kHeader:
        // A header cut short is dropped like an unknown command: no answer, no step, and the state
        // stays as it was.
        if (data.size() < kHeaderLength) return {};
        ++received.headers;
        // Big-endian, 24 bits: the bytes 01 02 00 announce 66048.
        received.announcedLength =
            (std::uint32_t{data[1]} << 16) | (std::uint32_t{data[2]} << 8) | std::uint32_t{data[3]};
        received.chipCode = data[4];
        received.image.clear();
        received.blockSizes.clear();
        dataPos = 0;
        blockFilled = 0;
        // An announced length of zero is acknowledged but opens no data phase, so the next payload
        // is again a command.
        inData = received.announcedLength > 0;
        if (inData) blockExpected = BlockSizeAt(received.announcedLength, 0);
        break;
      default:
        return {};  // not a command of ours: no answer, not a step
    }
    return AnswerStep();
  }

  std::vector<TimedReport> OnData(std::span<const std::uint8_t> data) {
    std::vector<TimedReport> out;
    // One report may finish a block and begin the next, giving several answers. Bytes left over
    // after the last block are dropped.
    while (!data.empty() && inData) {
      const std::size_t n = std::min<std::size_t>(data.size(), blockExpected - blockFilled);
      received.image.insert(received.image.end(), data.begin(),
                            data.begin() + static_cast<std::ptrdiff_t>(n));
      blockFilled += static_cast<std::uint32_t>(n);
      data = data.subspan(n);
      if (blockFilled < blockExpected) break;

      received.blockSizes.push_back(blockExpected);
      // Blocks overlap by their extra byte: the next one starts 512 bytes on.
      dataPos += std::min(blockExpected, kBlockSize);
      blockFilled = 0;
      // A short last block overshoots by its extra byte, so equality would not do: 1000 bytes
      // arrive as 512 + 489 = 1001, and all 1001 are kept in the image.
      if (dataPos >= received.announcedLength) {
        inData = false;
      } else {
        blockExpected = BlockSizeAt(received.announcedLength, dataPos);
      }
      auto answer = AnswerStep();
      out.insert(out.end(), answer.begin(), answer.end());
    }
    return out;
  }

  std::vector<TimedReport> OnReport(std::span<const std::uint8_t> report) {
    if (unplugRequested) return {};
    if (report.size() < 2 || report[0] != kOutputReportId) return {};
    const std::size_t count = report[1];
    if (count == 0 || count > kMaxReportData || count + 2 > report.size()) return {};
    const auto data = report.subspan(2, count);

    const bool stepStarts = !inData || blockFilled == 0;
    if (stepStarts) {
      const Fault* fault = FaultAt(received.stepsReceived);
      if (fault && fault->kind == Fault::Kind::Unplug) {
        unplugRequested = true;
        return {};
      }
    }
    std::vector<TimedReport> out;
    if (!inData || (blockFilled == 0 && count == 1)) {
      out = OnCommand(data);
    } else {
      out = OnData(data);
    }
    return out;
  }
};

Engine::Engine(Options options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}

// An empty result can mean no answer or an unplug, so a transport asks WantsUnplug afterwards, as
// SimBackend does.
std::vector<TimedReport> Engine::Answer(std::span<const std::uint8_t> report) {
  std::lock_guard lock(state_->mutex);
  return state_->OnReport(report);
}

// The caller sets the report ID in byte 0 and gets the rate big-endian in bytes 1 to 4: 115200
// comes back as 00 01 C2 00.
bool Engine::OnGetControlReport(std::span<std::uint8_t> report) {
  if (report.size() < 5 || report[0] != kBaudQueryReportId) return false;
  std::lock_guard lock(state_->mutex);
  const std::uint32_t rate = state_->received.baudRate;
  report[1] = static_cast<std::uint8_t>(rate >> 24);
  report[2] = static_cast<std::uint8_t>(rate >> 16);
  report[3] = static_cast<std::uint8_t>(rate >> 8);
  report[4] = static_cast<std::uint8_t>(rate);
  return true;
}

// Takes any 32-bit rate as it is. Control reports are not steps, so planned faults do not touch
// them.
bool Engine::OnSetControlReport(std::span<const std::uint8_t> report) {
  if (report.size() < 5 || report[0] != kBaudSetReportId) return false;
  std::lock_guard lock(state_->mutex);
  state_->received.baudRate = (std::uint32_t{report[1]} << 24) | (std::uint32_t{report[2]} << 16) |
                              (std::uint32_t{report[3]} << 8) | std::uint32_t{report[4]};
  return true;
}

bool Engine::WantsUnplug() const {
  std::lock_guard lock(state_->mutex);
  return state_->unplugRequested;
}

// A copy made under the lock, image included, so later reports do not change what the caller
// holds.
Received Engine::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

// Needs no lock, because the options are written only in the constructor.
const Options& Engine::options() const { return state_->options; }

// Reads `kind@step` or `kind@step:argument`, such as "slow@4:250" for an answer 250 ms late at
// step 4. Anything malformed gives nullopt. An empty argument after the colon counts as none.
std::optional<Fault> ParseFault(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view kind = text.substr(0, at);
  std::string_view rest = text.substr(at + 1);
  std::string_view arg;
  if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
    arg = rest.substr(colon + 1);
    rest = rest.substr(0, colon);
  }
  auto number = [](std::string_view s, int base,
                   unsigned long max) -> std::optional<unsigned long> {
    // from_chars does not accept the prefix itself; "0x" alone becomes empty and is refused below.
    if (base == 16 && (s.starts_with("0x") || s.starts_with("0X"))) s.remove_prefix(2);
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // The whole text must be digits, so "12x" fails, and `max` keeps the value within the type it
    // is cast to.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || value > max) {
      return std::nullopt;
    }
    return value;
  };

  Fault fault;
  const auto step = number(rest, 10, 0xFFFFFFFFul);
  if (!step) return std::nullopt;
  fault.step = static_cast<unsigned>(*step);
  constexpr unsigned long kMaxDelayMs = 3'600'000;

  if (kind == "noanswer" || kind == "unplug" || kind == "oversized") {
    if (!arg.empty()) return std::nullopt;
    fault.kind = kind == "noanswer" ? Fault::Kind::NoAnswer
                 : kind == "unplug" ? Fault::Kind::Unplug
                                    : Fault::Kind::Oversized;
  } else if (kind == "status" || kind == "refuse") {
    fault.kind = Fault::Kind::Status;
    // "status" sends the bad status and then a good one 10 ms later; "refuse" sends only the bad
    // one.
    fault.recover = kind == "status";
    fault.delay = std::chrono::milliseconds{kind == "status" ? 10 : 0};
    if (!arg.empty()) {
      const auto status = number(arg, 16, 0xFF);
      // The good status is refused, as it would make the fault look like a normal answer.
      if (!status || *status == kAckOk) return std::nullopt;
      fault.status = static_cast<std::uint8_t>(*status);
    }
  } else if (kind == "stray" || kind == "slow") {
    fault.kind = kind == "stray" ? Fault::Kind::StrayReports : Fault::Kind::SlowAnswer;
    // "slow" has no meaning without a delay, while "stray" falls back on Fault's default.
    if (kind == "slow" && arg.empty()) return std::nullopt;
    if (!arg.empty()) {
      const auto ms = number(arg, 10, kMaxDelayMs);
      if (!ms) return std::nullopt;
      fault.delay = std::chrono::milliseconds{*ms};
    }
  } else {
    return std::nullopt;
  }
  return fault;
}

}  // namespace tessaline::link::sim
