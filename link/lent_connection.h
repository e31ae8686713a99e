#pragma once
// A connection lent for a while: every call goes to a connection that its owner keeps open after
// the borrower is gone. The station holds each programmer from its arrival to its removal and
// lends its connection to the unit's session (its Programmer and receive thread) in between.

#include "link/hid_backend.h"

namespace tessaline::link {

class LentConnection final : public HidConnection {
 public:
  explicit LentConnection(HidConnection& owned) : owned_(owned) {}

  std::size_t inputReportLength() const override { return owned_.inputReportLength(); }
  HidStatus readInterrupt(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                          std::size_t& received) override {
    return owned_.readInterrupt(buffer, timeout, received);
  }
  // The borrower's stop wakes the owner's connection for good (HidConnection::interruptRead): a
  // held programmer is lent to one session only, and a second borrower's reads would end at once
  // (its waits for answers fail, never pass).
  void interruptRead() override { owned_.interruptRead(); }
  HidStatus writeInterrupt(std::span<const std::uint8_t> report) override {
    return owned_.writeInterrupt(report);
  }
  OsError lastOsError() const override { return owned_.lastOsError(); }
  HidStatus getControlReport(std::span<std::uint8_t> report) override {
    return owned_.getControlReport(report);
  }
  HidStatus setControlReport(std::span<const std::uint8_t> report) override {
    return owned_.setControlReport(report);
  }
  void HoldOnly() override { owned_.HoldOnly(); }

 private:
  HidConnection& owned_;
};

}  // namespace tessaline::link
