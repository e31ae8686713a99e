#pragma once
// One open programmer: its device, its receive thread, its acknowledgement mailbox, its OUT
// history and its transfer counters. It is built around a connection that a backend has opened
// (ConnectDevice does both) and starts its receive thread at once. The destructor stops and joins
// the receive thread before the device is closed and the members go; the stop wakes a read in
// progress (HidConnection::interruptRead), so that no read's time limit is waited out.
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

#include "link/ack_result.h"
#include "link/hid_backend.h"
#include "link/hid_types.h"
#include "link/wait.h"

namespace tessaline::link {

inline constexpr std::chrono::milliseconds kDefaultAckTimeout{5000};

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
