#include <QSocketNotifier>

#include "app/qt/waitable_notifier.h"

namespace tessaline::app {

struct WaitableNotifier::Impl {
  explicit Impl(qintptr fd) : notifier(fd, QSocketNotifier::Read) {}
  QSocketNotifier notifier;
};

WaitableNotifier::WaitableNotifier(link::Waitable object, std::function<void()> ready,
                                   QObject* context)
    : impl_(std::make_unique<Impl>(static_cast<qintptr>(object.native))) {
  QObject::connect(&impl_->notifier, &QSocketNotifier::activated, context,
                   [ready = std::move(ready)] { ready(); });
}

WaitableNotifier::~WaitableNotifier() = default;

}  // namespace tessaline::app
