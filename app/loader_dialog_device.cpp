// Finding and opening the programmer: the Refresh button and the hotplug events.

#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>

#include "app/dialog_template.h"
#include "app/loader_dialog.h"
#include "app/operator_messages.h"
#include "link/discovery.h"

namespace tessaline::app {

void LoaderDialog::RegisterDeviceNotify() {
  // The watcher's descriptor joins the event loop, so that its events are handled on this
  // thread. Without a watcher, only "刷新" finds the programmer.
  m_watcher = m_backend.watch();
  if (!m_watcher) return;
  m_deviceNotifier =
      std::make_unique<QSocketNotifier>(m_watcher->waitable().native, QSocketNotifier::Read, this);
  connect(m_deviceNotifier.get(), &QSocketNotifier::activated, this,
          [this] { TakeDeviceEvents(); });
}

void LoaderDialog::TakeDeviceEvents() {
  if (!m_watcher) return;
  for (const link::DeviceEvent& event : m_watcher->takeEvents()) {
    OnDeviceChange(event);
    if (!m_watcher) return;  // the window closed meanwhile
  }
}

void LoaderDialog::OnRefresh() { ConnectDevice(); }

void LoaderDialog::ConnectDevice() {
  link::ConnectResult result = link::ConnectDevice(m_backend);
  switch (result.status) {
    case link::ConnectStatus::Opened:
      break;
    case link::ConnectStatus::NoProgrammer:
      ShowMessage(kMsgNoProgrammer);
      return;
    case link::ConnectStatus::SeveralProgrammers:
      ShowMessage(kMsgSeveralProgrammers);
      return;
    case link::ConnectStatus::PermissionDenied:
      ShowMessage(kMsgCannotConnect + QLatin1Char('\n') + kMsgPermissionHint);
      return;
    case link::ConnectStatus::OpenFailed:
      ShowMessage(kMsgCannotConnect);
      return;
  }

  StoreChipChoice();
  m_programmer = std::move(result.programmer);  // its receive thread runs already
  m_bConnected = true;
  m_strDeviceName = QString::fromLatin1(link::kDeviceDisplayName);
  ExchangeData(ExchangeDirection::TowardControls);
  EnableControl(kIdRefresh, false);
  EnableControl(kIdProgress, true);
  EnableAllGroups(true);
  EnableControl(kIdConnect, true);
}

void LoaderDialog::OnDeviceChange(const link::DeviceEvent& event) {
  switch (link::OnDeviceChange(m_backend, event, m_programmer.get())) {
    case link::DeviceChangeAction::None:
      return;
    case link::DeviceChangeAction::TryConnect:
      if (!m_bBusy) ConnectDevice();
      return;
    case link::DeviceChangeAction::Removed:
      if (m_bBusy) {
        // The command waiting for this programmer ends at once; the removal sequence follows
        // as soon as its thread is back.
        m_bRemovedDuringCommand = true;
        m_programmer->NotifyRemoved();
        return;
      }
      RunRemovalSequence();
      return;
  }
}

void LoaderDialog::RunRemovalSequence() {
  StoreChipChoice();
  EnableControl(kIdRefresh, true);
  m_btnConnect->setText(QStringLiteral("连接"));
  m_programmer.reset();  // stops and joins the receive thread, closes the device
  m_strDeviceName.clear();
  ExchangeData(ExchangeDirection::TowardControls);
  EnableControl(kIdConnect, false);
  EnableControl(kIdProgress, false);
  EnableAllGroups(false);
  m_bConnected = false;
  ShowMessage(kMsgDisconnected);
}

}  // namespace tessaline::app
