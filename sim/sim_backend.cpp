#include "sim/sim_backend.h"

// SimBackend: simulated programmers behind the HidBackend interface, plugged and unplugged on
// demand, with hotplug events on a wake signal (link/wait.h) like the udev monitor's socket.
//
// Timing model: with a report time d > 0 the bus runs in frames of d from the moment the
// programmer was plugged in, one output report per frame. A write takes the current frame if it
// is still free (else the next free one) and returns when that frame ends. The answer to a
// payload leaves in the frame after the last report of the payload, so it can be read one d
// after that report's write returned; a fault's extra pause comes on top. All waits are waits
// until a point on the steady clock, so a late wake-up does not push the frames behind it.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "link/device_event_queue.h"

namespace tessaline::link::sim {
namespace {

using Clock = std::chrono::steady_clock;

// A read never waits longer than this in one call, whatever it was asked (keeps the deadline
// arithmetic far from overflow).
constexpr std::chrono::hours kLongestRead{24};

struct PendingReport {
  Clock::time_point readableAt;
  std::vector<std::uint8_t> bytes;
};

// The reports waiting for one open connection.
struct Inbox {
  std::deque<PendingReport> reports;
};

struct Device {
  Device(DeviceInfo deviceInfo, Options options)
      : info(std::move(deviceInfo)),
        engine(options),
        frame(std::chrono::duration_cast<Clock::duration>(options.reportDelay)),
        epoch(Clock::now()),
        heldElsewhere(options.heldElsewhere) {}

  const DeviceInfo info;
  Engine engine;
  const Clock::duration frame;
  const Clock::time_point epoch;

  std::mutex mutex;
  std::condition_variable changed;  // a report queued, the device gone, a frame passed
  bool gone = false;
  std::int64_t nextOutFrame = 0;
  Clock::time_point inBusyUntil{};
  std::vector<std::shared_ptr<Inbox>> inboxes;

  // The host's use of it; guarded by the bus's mutex, not this one's.
  bool heldElsewhere = false;  // opening it fails with InUse
  bool openTried = false;
  unsigned connections = 0;  // open: a second open fails with InUse, as the hold of a node does
  unsigned inUse = 0;        // of those, the ones not only held (HidConnection::HoldOnly)
  Clock::time_point releasedAt{};

  void MarkGone() {
    {
      std::lock_guard lock(mutex);
      gone = true;
    }
    changed.notify_all();
  }

  // Waits until `until` or until the device goes; false if it went. Caller holds `lock`.
  bool WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point until) {
    return !changed.wait_until(lock, until, [this] { return gone; });
  }
};

class SimWatcher final : public DeviceWatcher {
 public:
  explicit SimWatcher(std::shared_ptr<DeviceEventQueue> events) : events_(std::move(events)) {}
  Waitable waitable() const override { return events_->waitable(); }
  std::vector<DeviceEvent> takeEvents() override { return events_->Take(); }

 private:
  std::shared_ptr<DeviceEventQueue> events_;
};

// The programmers attached to one SimBackend and the watchers that hear of them.
struct Bus {
  mutable std::mutex mutex;
  std::map<unsigned, std::shared_ptr<Device>> attached;         // by number, in order
  std::map<std::string, std::shared_ptr<Device>> latestByPath;  // also the unplugged ones
  std::vector<std::weak_ptr<DeviceEventQueue>> watchers;
  // The host opened, failed to open or closed a connection.
  mutable std::condition_variable_any hostActivity;
  std::uint64_t hostActivityCount = 0;
  std::atomic<bool> besideDone{false};

  // Caller holds `mutex`.
  void HostActedLocked(Device& device) {
    if (device.inUse == 0) device.releasedAt = Clock::now();
    ++hostActivityCount;
    hostActivity.notify_all();
  }

  // A connection was closed; `used`: it was in use until then (not only held).
  void Released(Device& device, bool used) {
    std::lock_guard lock(mutex);
    --device.connections;
    if (used) --device.inUse;
    HostActedLocked(device);
  }

  // The host keeps a connection only to hold the device.
  void OnlyHeld(Device& device) {
    std::lock_guard lock(mutex);
    --device.inUse;
    HostActedLocked(device);
  }

  // Caller holds `mutex`.
  void RaiseLocked(const DeviceEvent& event) {
    std::erase_if(watchers, [](const std::weak_ptr<DeviceEventQueue>& w) { return w.expired(); });
    for (const auto& w : watchers) {
      if (auto queue = w.lock()) queue->Push(event);
    }
  }

  // Takes `device` off the bus (if it is still on it) and raises its removal.
  void Detach(const std::shared_ptr<Device>& device) {
    std::lock_guard lock(mutex);
    const auto it = std::find_if(attached.begin(), attached.end(),
                                 [&](const auto& entry) { return entry.second == device; });
    device->MarkGone();
    if (it == attached.end()) return;
    attached.erase(it);
    RaiseLocked({DeviceEventKind::Removal, device->info.path});
  }
};

class SimConnection final : public HidConnection {
 public:
  SimConnection(std::shared_ptr<Device> device, std::weak_ptr<Bus> backend)
      : device_(std::move(device)),
        backend_(std::move(backend)),
        inbox_(std::make_shared<Inbox>()) {
    std::lock_guard lock(device_->mutex);
    device_->inboxes.push_back(inbox_);
  }

  ~SimConnection() override {
    {
      std::lock_guard lock(device_->mutex);
      std::erase(device_->inboxes, inbox_);
    }
    if (auto bus = backend_.lock()) bus->Released(*device_, !onlyHeld_);
  }

  void HoldOnly() override {
    if (std::exchange(onlyHeld_, true)) return;
    if (auto bus = backend_.lock()) bus->OnlyHeld(*device_);
  }

  std::size_t inputReportLength() const override { return kSimInputReportLength; }

  HidStatus readInterrupt(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout,
                          std::size_t& received) override {
    received = 0;
    const auto deadline =
        Clock::now() + std::clamp<std::chrono::milliseconds>(timeout, {}, kLongestRead);
    std::unique_lock lock(device_->mutex);
    for (;;) {
      if (interrupted_) return HidStatus::Timeout;
      if (device_->gone) return HidStatus::DeviceGone;
      const auto now = Clock::now();
      auto& reports = inbox_->reports;
      if (!reports.empty() && reports.front().readableAt <= now) {
        const auto& bytes = reports.front().bytes;
        // Never more than the caller's buffer: a longer report is cut.
        received = std::min(bytes.size(), buffer.size());
        std::copy_n(bytes.begin(), received, buffer.begin());
        reports.pop_front();
        return HidStatus::Ok;
      }
      if (now >= deadline) return HidStatus::Timeout;
      auto wake = deadline;
      if (!reports.empty()) wake = std::min(wake, reports.front().readableAt);
      device_->changed.wait_until(lock, wake);
    }
  }

  // The waiting read wakes on the device's signal, like a report's arrival.
  void interruptRead() override {
    {
      std::lock_guard lock(device_->mutex);
      interrupted_ = true;
    }
    device_->changed.notify_all();
  }

  HidStatus writeInterrupt(std::span<const std::uint8_t> report) override {
    Device& d = *device_;
    std::unique_lock lock(d.mutex);
    if (d.gone) return HidStatus::DeviceGone;
    auto sent = Clock::now();
    if (d.frame > Clock::duration::zero()) {
      const std::int64_t slot = std::max<std::int64_t>((sent - d.epoch) / d.frame, d.nextOutFrame);
      d.nextOutFrame = slot + 1;
      sent = d.epoch + d.frame * (slot + 1);
      if (!d.WaitUntil(lock, sent)) return HidStatus::DeviceGone;
    }

    auto answer = d.engine.Answer(report);
    if (d.engine.WantsUnplug()) {
      lock.unlock();
      if (auto backend = backend_.lock()) {
        backend->Detach(device_);
      } else {
        d.MarkGone();
      }
      return HidStatus::DeviceGone;
    }
    if (answer.empty()) return HidStatus::Ok;

    auto at = std::max(sent, d.inBusyUntil);
    for (auto& r : answer) {
      at += std::chrono::duration_cast<Clock::duration>(r.after) + d.frame;
      for (const auto& inbox : d.inboxes) inbox->reports.push_back({at, r.bytes});
    }
    d.inBusyUntil = at;
    lock.unlock();
    d.changed.notify_all();
    return HidStatus::Ok;
  }

  HidStatus getControlReport(std::span<std::uint8_t> report) override {
    std::unique_lock lock(device_->mutex);
    if (!ControlFrame(lock)) return HidStatus::DeviceGone;
    return device_->engine.OnGetControlReport(report) ? HidStatus::Ok : HidStatus::IoError;
  }

  HidStatus setControlReport(std::span<const std::uint8_t> report) override {
    std::unique_lock lock(device_->mutex);
    if (!ControlFrame(lock)) return HidStatus::DeviceGone;
    return device_->engine.OnSetControlReport(report) ? HidStatus::Ok : HidStatus::IoError;
  }

 private:
  // A control transfer takes one report time; false if the device is or goes away.
  bool ControlFrame(std::unique_lock<std::mutex>& lock) {
    if (device_->gone) return false;
    if (device_->frame == Clock::duration::zero()) return true;
    return device_->WaitUntil(lock, Clock::now() + device_->frame);
  }

  std::shared_ptr<Device> device_;
  std::weak_ptr<Bus> backend_;
  std::shared_ptr<Inbox> inbox_;
  bool interrupted_ = false;  // guarded by the device's mutex
  bool onlyHeld_ = false;  // HoldOnly was called (on the owner's thread)
};

}  // namespace

struct SimBackend::Impl : Bus {};

SimBackend::SimBackend() : impl_(std::make_shared<Impl>()) {}
SimBackend::~SimBackend() = default;

std::optional<Clock::time_point> SimBackend::ReleasedAt(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  for (const auto& [number, d] : impl_->attached) {
    if (d->info.path != path) continue;
    if (!d->openTried || d->inUse > 0) return std::nullopt;
    return d->releasedAt;
  }
  return std::nullopt;
}

std::uint64_t SimBackend::HostActivity() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hostActivityCount;
}

void SimBackend::WaitForHost(std::uint64_t seen, Clock::time_point until,
                             std::stop_token stop) const {
  std::unique_lock lock(impl_->mutex);
  impl_->hostActivity.wait_until(lock, stop, until,
                                 [&] { return impl_->hostActivityCount != seen; });
}

void SimBackend::RunBeside(std::function<void(std::stop_token)> work) {
  if (beside_.joinable()) return;
  beside_ = std::jthread([impl = impl_, work = std::move(work)](std::stop_token stop) {
    work(stop);
    impl->besideDone = true;
  });
}

bool SimBackend::BesideDone() const { return impl_->besideDone; }

std::string SimBackend::Plug(Options options) {
  std::lock_guard lock(impl_->mutex);
  unsigned number = 0;
  while (impl_->attached.contains(number)) ++number;
  DeviceInfo info;
  info.path = "sim:" + std::to_string(number);
  info.serial = options.serial.empty() ? "SIM" + std::to_string(1000 + number) : options.serial;
  info.product = "Simulated offline programmer";
  info.accessible = options.accessible;
  auto device = std::make_shared<Device>(info, std::move(options));
  impl_->attached.emplace(number, device);
  impl_->latestByPath[info.path] = device;
  impl_->RaiseLocked({DeviceEventKind::Arrival, info.path});
  return info.path;
}

void SimBackend::Unplug(const std::string& path) {
  std::shared_ptr<Device> device;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [number, d] : impl_->attached) {
      if (d->info.path == path) device = d;
    }
  }
  if (device) impl_->Detach(device);
}

void SimBackend::SetHeldElsewhere(const std::string& path, bool held) {
  std::lock_guard lock(impl_->mutex);
  for (const auto& [number, d] : impl_->attached) {
    if (d->info.path == path) d->heldElsewhere = held;
  }
}

void SimBackend::RaiseUnrelated(DeviceEventKind kind) {
  std::lock_guard lock(impl_->mutex);
  impl_->RaiseLocked({kind, "sim:keyboard"});
}

Received SimBackend::ReceivedBy(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  const auto it = impl_->latestByPath.find(path);
  return it == impl_->latestByPath.end() ? Received{} : it->second->engine.received();
}

std::vector<DeviceInfo> SimBackend::enumerate() {
  std::lock_guard lock(impl_->mutex);
  std::vector<DeviceInfo> out;
  for (const auto& [number, device] : impl_->attached) out.push_back(device->info);
  return out;
}

std::unique_ptr<HidConnection> SimBackend::open(const std::string& path, HidStatus& status) {
  std::lock_guard lock(impl_->mutex);
  for (const auto& [number, device] : impl_->attached) {
    if (device->info.path != path) continue;
    device->openTried = true;
    if (!device->info.accessible) {
      status = HidStatus::PermissionDenied;
      impl_->HostActedLocked(*device);
      return nullptr;
    }
    if (device->heldElsewhere || device->connections > 0) {
      status = HidStatus::InUse;
      impl_->HostActedLocked(*device);
      return nullptr;
    }
    status = HidStatus::Ok;
    ++device->connections;
    ++device->inUse;
    impl_->HostActedLocked(*device);
    return std::make_unique<SimConnection>(device, impl_);
  }
  status = HidStatus::NotFound;
  return nullptr;
}

std::unique_ptr<DeviceWatcher> SimBackend::watch() {
  auto queue = std::make_shared<DeviceEventQueue>();
  if (!queue->waitable().valid()) return nullptr;
  std::lock_guard lock(impl_->mutex);
  impl_->watchers.push_back(queue);
  return std::make_unique<SimWatcher>(std::move(queue));
}

}  // namespace tessaline::link::sim
