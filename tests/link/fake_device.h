#pragma once
// Scriptable stand-ins for the link tests: a HidConnection whose test queues input reports, sees
// every output report written, makes reads fail or the device vanish, and checks afterwards that
// no read ran once the connection was gone; and a backend over such devices.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/hid_backend.h"

namespace tessaline::link::testing {

using Bytes = std::vector<std::uint8_t>;

struct FakeDevice {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Bytes> inbox;
  std::vector<Bytes> written;
  Bytes lastControlSet;
  std::size_t reportLength = 64;
  bool gone = false;
  int failingReads = 0;  // the next reads fail with IoError
  // Every read waits this long for a report instead of the limit it was given, if set.
  std::optional<std::chrono::milliseconds> readLimit;
  int readsStarted = 0;
  int goneReads = 0;  // reads answered with DeviceGone
  int activeReads = 0;
  bool readerWaiting = false;     // a read is blocked waiting for a report
  bool readsInterrupted = false;  // interruptRead was called: every read returns at once
  int interruptedReads = 0;       // reads that ended because of it
  std::size_t largestReadBuffer = 0;
  bool closed = false;
  int readsAfterClose = 0;
  int activeReadsAtClose = 0;
  // Writes fail with this status (and OS error) once `writesBeforeFailure` reports went out.
  HidStatus writeFailure = HidStatus::Ok;
  int writeOsError = 0;
  std::size_t writesBeforeFailure = 0;

  void Inject(Bytes report) {
    {
      std::lock_guard lock(m);
      inbox.push_back(std::move(report));
    }
    cv.notify_all();
  }
  void Unplug() {
    {
      std::lock_guard lock(m);
      gone = true;
    }
    cv.notify_all();
  }
  // Returns once every queued report has been read and handled: the reader is back waiting.
  void WaitUntilDrained() {
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return inbox.empty() && readerWaiting; });
  }
};

class FakeConnection final : public HidConnection {
 public:
  explicit FakeConnection(std::shared_ptr<FakeDevice> device) : d_(std::move(device)) {}
  ~FakeConnection() override {
    std::lock_guard lock(d_->m);
    d_->closed = true;
    d_->activeReadsAtClose = d_->activeReads;
  }

  std::size_t inputReportLength() const override { return d_->reportLength; }

  HidStatus readInterrupt(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                          std::size_t& received) override {
    std::unique_lock lock(d_->m);
    received = 0;
    if (d_->closed) ++d_->readsAfterClose;
    ++d_->readsStarted;
    ++d_->activeReads;
    d_->largestReadBuffer = std::max(d_->largestReadBuffer, buffer.size());
    struct Leave {
      FakeDevice* d;
      ~Leave() { --d->activeReads; }
    } leave{d_.get()};
    if (d_->failingReads > 0) {
      --d_->failingReads;
      return HidStatus::IoError;
    }
    d_->readerWaiting = true;
    d_->cv.notify_all();
    d_->cv.wait_for(lock, d_->readLimit.value_or(timeout),
                    [this] { return d_->readsInterrupted || d_->gone || !d_->inbox.empty(); });
    d_->readerWaiting = false;
    if (d_->readsInterrupted) {
      ++d_->interruptedReads;
      return HidStatus::Timeout;
    }
    if (d_->gone) {
      ++d_->goneReads;
      return HidStatus::DeviceGone;
    }
    if (d_->inbox.empty()) return HidStatus::Timeout;
    const Bytes report = std::move(d_->inbox.front());
    d_->inbox.pop_front();
    received = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), received, buffer.begin());
    return HidStatus::Ok;
  }

  void interruptRead() override {
    {
      std::lock_guard lock(d_->m);
      d_->readsInterrupted = true;
    }
    d_->cv.notify_all();
  }

  HidStatus writeInterrupt(std::span<const std::uint8_t> report) override {
    std::lock_guard lock(d_->m);
    if (d_->gone) return HidStatus::DeviceGone;
    if (d_->writeFailure != HidStatus::Ok && d_->written.size() >= d_->writesBeforeFailure) {
      return d_->writeFailure;
    }
    d_->written.emplace_back(report.begin(), report.end());
    return HidStatus::Ok;
  }

  OsError lastOsError() const override {
    std::lock_guard lock(d_->m);
    return OsError::Errno(d_->writeOsError);
  }

  HidStatus getControlReport(std::span<std::uint8_t> report) override {
    std::lock_guard lock(d_->m);
    for (std::size_t i = 1; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i);
    return HidStatus::Ok;
  }
  HidStatus setControlReport(std::span<const std::uint8_t> report) override {
    std::lock_guard lock(d_->m);
    d_->lastControlSet.assign(report.begin(), report.end());
    return HidStatus::Ok;
  }

 private:
  std::shared_ptr<FakeDevice> d_;
};

}  // namespace tessaline::link::testing

namespace tessaline::link::testing {

// A backend over fake devices: the test decides what is attached and how opening goes.
class FakeBackend final : public HidBackend {
 public:
  std::shared_ptr<FakeDevice> Attach(const std::string& path, bool accessible = true) {
    auto device = std::make_shared<FakeDevice>();
    attached_.push_back({{path, "SN-" + path, "", accessible}, device});
    return device;
  }
  void Detach(const std::string& path) {
    std::erase_if(attached_, [&](const auto& a) { return a.info.path == path; });
  }
  void FailOpen(HidStatus status) { open_failure_ = status; }
  int opens() const { return opens_; }
  // Reaches the devices of `other` under the same paths, as two instances of the system's
  // backend do.
  void ShareDevicesWith(const HidBackend& other) { scope_ = other.claimScope(); }
  const void* claimScope() const override { return scope_ ? scope_ : this; }

  std::vector<DeviceInfo> enumerate() override {
    std::vector<DeviceInfo> infos;
    for (const auto& a : attached_) infos.push_back(a.info);
    return infos;
  }
  std::unique_ptr<HidConnection> open(const std::string& path, HidStatus& status) override {
    for (const auto& a : attached_) {
      if (a.info.path != path) continue;
      if (open_failure_ != HidStatus::Ok) {
        status = open_failure_;
        return nullptr;
      }
      ++opens_;
      status = HidStatus::Ok;
      return std::make_unique<FakeConnection>(a.device);
    }
    status = HidStatus::NotFound;
    return nullptr;
  }
  std::unique_ptr<DeviceWatcher> watch() override { return nullptr; }

 private:
  struct Attached {
    DeviceInfo info;
    std::shared_ptr<FakeDevice> device;
  };
  std::vector<Attached> attached_;
  const void* scope_ = nullptr;
  HidStatus open_failure_ = HidStatus::Ok;
  int opens_ = 0;
};

}  // namespace tessaline::link::testing
