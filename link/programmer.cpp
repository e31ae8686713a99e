#include "link/programmer.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/ack_mailbox.h"
#include "link/chid_device.h"
#include "link/open_claim.h"
#include "link/report_history.h"

namespace tessaline::link {
namespace {

// Each read waits at most this long. A stop does not wait for it: StopReader wakes a read in
// progress (InterruptRead), and every read after that returns at once.
constexpr std::chrono::milliseconds kReadTimeout{1000};
// Pause after a failed read before the next one (a read that fails at once must not spin).
constexpr std::chrono::milliseconds kReadRetryPause{20};
// A write that fails while the programmer is being unplugged may say only "I/O error" (the node
// is not gone yet); the receive thread finds it gone within a few reads. A failed write waits
// this long for that before it says which it was.
constexpr std::chrono::milliseconds kGoneGrace{200};

// Sleeps for `pause` or until `stop` is requested, whichever comes first.
void PauseUnlessStopped(std::stop_token stop, std::chrono::milliseconds pause) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, pause, [] { return false; });
}

}  // namespace

struct Programmer::Impl {
  // Declared first so that it goes last: the path stays claimed until the thread is joined and
  // the device closed.
  std::unique_ptr<OpenClaim> claim;
  DeviceInfo info;
  CHIDDevice device;
  AckMailbox mailbox;
  ReportHistory outReports;
  std::atomic<std::uint32_t> txCount{0};
  std::atomic<std::uint32_t> rxCount{0};
  std::atomic<bool> countersDirty{false};
  std::mutex readerMutex;  // stopping and joining the reader
  std::jthread reader;     // declared last: stopped and joined before the members above go

  Impl(std::unique_ptr<HidConnection> connection, DeviceInfo deviceInfo,
       std::unique_ptr<OpenClaim> openClaim)
      : claim(std::move(openClaim)), info(std::move(deviceInfo)), device(std::move(connection)) {}

  // The stop is requested before the read is woken: a read that starts after the wake returns at
  // once too, and the loop then sees the stop.
  void StopReader() {
    std::lock_guard lock(readerMutex);
    if (reader.joinable()) {
      reader.request_stop();
      device.InterruptRead();
      reader.join();
    }
  }

  // One input report as read: id 1 carries a byte count and the acknowledgement status; every
  // other id, and a report too short to hold both, changes nothing.
  void HandleInputReport(std::span<const std::uint8_t> report) {
    if (report.size() < 3 || report[0] != kInputReportId) return;
    rxCount.fetch_add(report[1], std::memory_order_relaxed);
    mailbox.Post(report[2]);
  }

  void ReceiveLoop(std::stop_token stop) {
    std::array<std::uint8_t, kReadBufferSize> reportbuffer{};
    // The device's own report length, but never more than our buffer: a longer report is cut at
    // the buffer's end by the read, never read into it whole.
    std::size_t length = device.GetInputReportBufferLength();
    if (length == 0 || length > reportbuffer.size()) length = reportbuffer.size();
    const std::span<std::uint8_t> buffer(reportbuffer.data(), length);

    while (!stop.stop_requested()) {
      std::size_t received = 0;
      switch (device.GetInputReport_Interrupt(buffer, kReadTimeout, received)) {
        case HidStatus::Ok:
          HandleInputReport(buffer.first(received));
          break;
        case HidStatus::Timeout:
          break;
        case HidStatus::DeviceGone:
          mailbox.MarkGone();
          return;
        default:
          PauseUnlessStopped(stop, kReadRetryPause);
          break;
      }
    }
  }
};

Programmer::Programmer(std::unique_ptr<HidConnection> connection, DeviceInfo info)
    : Programmer(std::move(connection), std::move(info), nullptr) {}

Programmer::Programmer(std::unique_ptr<HidConnection> connection, DeviceInfo info,
                       std::unique_ptr<OpenClaim> claim)
    : impl_(std::make_unique<Impl>(std::move(connection), std::move(info), std::move(claim))) {
  impl_->reader =
      std::jthread([impl = impl_.get()](std::stop_token stop) { impl->ReceiveLoop(stop); });
}

Programmer::~Programmer() {
  impl_->StopReader();
  impl_->device.Close();
}

const DeviceInfo& Programmer::info() const { return impl_->info; }

SendResult Programmer::SendPayload(std::span<const std::uint8_t> payload) {
  impl_->mailbox.Clear();
  SendResult result;
  std::size_t offset = 0;
  while (offset < payload.size()) {
    const std::size_t n = std::min(payload.size() - offset, kMaxReportData);
    // A fresh buffer per report: the padding is zero, never the tail of the report before.
    std::array<std::uint8_t, kReportSize> output_buffer{};
    output_buffer[0] = kOutputReportId;
    output_buffer[1] = static_cast<std::uint8_t>(n);
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(offset), n,
                output_buffer.begin() + 2);

    result.status = impl_->device.SetOutputReport_Interrupt(output_buffer);
    if (!result.ok()) {
      result.osError = impl_->device.LastOsError();
      if (result.status != HidStatus::DeviceGone && impl_->mailbox.WaitGone(kGoneGrace)) {
        result.status = HidStatus::DeviceGone;
      }
      if (result.status == HidStatus::DeviceGone) impl_->mailbox.MarkGone();
      return result;
    }
    ++result.reportsSent;

    ReportRecord record{};
    std::copy(output_buffer.begin(), output_buffer.end(), record.begin());
    impl_->outReports.push_back(record);
    impl_->txCount.fetch_add(static_cast<std::uint32_t>(n), std::memory_order_relaxed);
    impl_->countersDirty.store(true, std::memory_order_relaxed);
    offset += n;
  }
  return result;
}

AckResult Programmer::WaitForAck(std::chrono::milliseconds limit, std::stop_token cancel) {
  // A limit past any real wait ("forever") must not overflow the clock into the past.
  limit = std::clamp(limit, std::chrono::milliseconds::zero(), kNoLimit);
  return impl_->mailbox.Wait(std::chrono::steady_clock::now() + limit, std::move(cancel));
}

AckResult Programmer::Transact(std::span<const std::uint8_t> payload,
                               std::chrono::milliseconds limit, std::stop_token cancel) {
  const SendResult sent = SendPayload(payload);
  if (!sent.ok()) {
    AckResult result;
    result.outcome =
        sent.status == HidStatus::DeviceGone ? AckOutcome::DeviceGone : AckOutcome::SendFailed;
    result.send = sent;
    return result;
  }
  AckResult result = WaitForAck(limit, std::move(cancel));
  result.send = sent;
  return result;
}

void Programmer::NotifyRemoved() {
  impl_->mailbox.MarkGone();
  impl_->StopReader();
}

bool Programmer::Gone() const { return impl_->mailbox.Gone(); }

HidStatus Programmer::GetControlReport(std::span<std::uint8_t> report) {
  return impl_->device.GetInputReport_Control(report);
}

HidStatus Programmer::SetControlReport(std::span<const std::uint8_t> report) {
  return impl_->device.SetOutputReport_Control(report);
}

std::uint32_t Programmer::TxCount() const { return impl_->txCount.load(std::memory_order_relaxed); }
std::uint32_t Programmer::RxCount() const { return impl_->rxCount.load(std::memory_order_relaxed); }
void Programmer::ClearTxCount() { impl_->txCount.store(0, std::memory_order_relaxed); }
void Programmer::ClearRxCount() { impl_->rxCount.store(0, std::memory_order_relaxed); }
bool Programmer::TakeCountersDirty() {
  return impl_->countersDirty.exchange(false, std::memory_order_relaxed);
}

const ReportHistory& Programmer::OutReports() const { return impl_->outReports; }
void Programmer::ClearOutReports() { impl_->outReports.clear(); }

}  // namespace tessaline::link
