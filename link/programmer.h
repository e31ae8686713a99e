#pragma once
// One open programmer: its device, its receive thread, its acknowledgement mailbox, its OUT
// history and its transfer counters. It is built around a connection that a backend has opened
// (ConnectDevice does both) and starts its receive thread at once. The destructor stops and joins
// the receive thread before the device is closed and the members go.
//
// Threads: SendPayload, WaitForAck and the control-report calls are made from one thread at a
// time (the caller's). The receive thread only reads the device, the counters and the mailbox.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "core/os_error.h"
#include "link/hid_backend.h"
#include "link/hid_types.h"
#include "link/wait.h"

namespace tessaline::link {

inline constexpr std::chrono::milliseconds kDefaultAckTimeout{5000};

// How writing one payload went.
struct SendResult {
  HidStatus status = HidStatus::Ok;  // of the report that failed; the rest were not sent
  OsError osError{};                 // its OS error, none when the backend cannot tell
  std::size_t reportsSent = 0;       // written before it
  bool ok() const { return status == HidStatus::Ok; }
};

enum class AckOutcome : std::uint8_t {
  Acknowledged,  // an input report with id 1 and status 0xAA arrived after the command was sent
  TimedOut,      // the limit passed first
  DeviceGone,    // the device was removed (or its reads failed for good), or a write found it gone
  Cancelled,     // the stop token was triggered
  SendFailed,    // the payload could not be written (Transact: nothing was waited for)
};

struct AckResult {
  AckOutcome outcome = AckOutcome::TimedOut;
  // The last status other than 0xAA seen during the wait, if any (tells "answered, but refused"
  // apart from "did not answer at all").
  std::optional<std::uint8_t> lastOtherStatus;
  SendResult send;  // Transact: how the payload was written
  bool ok() const { return outcome == AckOutcome::Acknowledged; }
};

class ReportHistory;  // bounded sequence of ReportRecord, see link/report_history.h
class OpenClaim;      // marks the device as held open, see link/open_claim.h

class Programmer {
 public:
  Programmer(std::unique_ptr<HidConnection> connection, DeviceInfo info);
  // As above, holding `claim` until the receive thread is joined and the device closed.
  Programmer(std::unique_ptr<HidConnection> connection, DeviceInfo info,
             std::unique_ptr<OpenClaim> claim);
  ~Programmer();
  Programmer(const Programmer&) = delete;
  Programmer& operator=(const Programmer&) = delete;

  const DeviceInfo& info() const;

  // Frames `payload` into 61-byte output reports (id 2, count, up to 58 data bytes, zero
  // padding), sends each, records each in the OUT history and counts the data bytes. Empties the
  // mailbox first, so that only an answer to this payload can end the next WaitForAck. A report
  // that cannot be written is neither recorded nor counted, and ends the payload there; a write
  // that finds the device gone marks it gone (see NotifyRemoved).
  SendResult SendPayload(std::span<const std::uint8_t> payload);

  // Blocks until an acknowledgement with status 0xAA is handed over, the limit passes, the device
  // goes away or `cancel` is triggered. Never spins.
  AckResult WaitForAck(std::chrono::milliseconds limit = kDefaultAckTimeout,
                       std::stop_token cancel = {});

  // SendPayload followed by WaitForAck; a failed write ends it at once (DeviceGone or
  // SendFailed, with `send` saying why).
  AckResult Transact(std::span<const std::uint8_t> payload,
                     std::chrono::milliseconds limit = kDefaultAckTimeout,
                     std::stop_token cancel = {});

  // Marks the device as removed (a hotplug removal for our path): a wait in progress ends at once
  // with DeviceGone, and so does every later one. Also stops and joins the receive thread. May be
  // called from another thread than the one waiting.
  void NotifyRemoved();
  bool Gone() const;

  // Control reports (baud rate): byte 0 is the report id.
  HidStatus GetControlReport(std::span<std::uint8_t> report);
  HidStatus SetControlReport(std::span<const std::uint8_t> report);

  // Counters: data bytes sent; byte 1 of every input report with id 1.
  std::uint32_t TxCount() const;
  std::uint32_t RxCount() const;
  void ClearTxCount();
  void ClearRxCount();
  // True once after any report was sent since the last call (the counters display consumes it).
  bool TakeCountersDirty();

  const ReportHistory& OutReports() const;
  void ClearOutReports();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaline::link
