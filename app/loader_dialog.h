#pragma once
// The main window: one dialog that owns every piece of state of a run. Its controls come from the
// main window template; its handlers are reached through the dispatch table by control id and
// notification; values travel between members and controls only through ExchangeData.
//
// Commands that wait for the programmer (connect, close, download) run on a command thread while
// the window keeps repainting with its controls disabled; their progress and result come back to
// the UI thread as queued calls. The handlers are spread over files named for what they handle:
// loader_dialog.cpp (construction, routing, About), loader_dialog_exchange.cpp (data exchange and
// enable groups), loader_dialog_device.cpp (Refresh and hotplug), loader_dialog_commands.cpp
// (Browse, Connect/Close, Download) and loader_dialog_diag.cpp (the hidden diagnostic controls).

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "image/image_set.h"
#include "link/hid_backend.h"
#include "link/programmer.h"
#include "link/report_history.h"
#include "protocol/download.h"

class QProgressBar;
class QPushButton;
class QSocketNotifier;

namespace tessaline::app {

class OperatorPrompts;

enum class ExchangeDirection { TowardControls, FromControls };

// What an exchange from the controls does when an edit holds no number: tell the operator and put
// the focus on the edit (Prompt), or just stop (Quiet, for exchanges the operator did not ask for).
enum class ExchangeReport { Prompt, Quiet };

enum class Notification { Clicked, Changed };

// The system-menu command of the About item, and the text of that item.
inline constexpr unsigned kIdmAboutBox = 16;
inline constexpr const char* kAboutMenuText = "&About Tessaline...";

class LoaderDialog : public QDialog {
  Q_OBJECT

 public:
  // `backend` and `prompts` outlive the window.
  LoaderDialog(link::HidBackend& backend, OperatorPrompts& prompts, QWidget* parent = nullptr);
  ~LoaderDialog() override;

  // --- Window services -------------------------------------------------------------------------
  bool ExchangeData(ExchangeDirection direction, ExchangeReport report = ExchangeReport::Prompt);
  QWidget* Control(int id) const;
  template <class T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  void EnableControl(int id, bool enable);
  // A message box with no icon, captioned with the application's name.
  void ShowMessage(const QString& text);

  void EnableAllGroups(bool enable);
  void EnableModeGroup(bool enable);
  void EnableCounterGroup(bool enable);
  void EnableHistoryGroup(bool enable);
  void EnableProgressGroup(bool enable);
  void EnableTerminalGroup(bool enable);
  void EnableFileTransferGroup(bool enable);
  void EnableTestPatternGroup(bool enable);
  void EnableBaudGroup(bool enable);

  // --- Routing ---------------------------------------------------------------------------------
  // Runs the handler that the dispatch table names for `id` and `code`. Ignored while an exchange
  // runs (its own text changes must not reach the handlers) and while a command waits.
  void Dispatch(int id, Notification code);
  // The system-menu command handler: the About item (any id from 16 to 31) opens the About box.
  void OnSysCommand(unsigned command);

  // --- Handlers --------------------------------------------------------------------------------
  void OnBrowse();
  void OnRefresh();
  void OnDeviceChange(const link::DeviceEvent& event);
  void OnConnectClose();
  void OnDownload();

  // Hidden diagnostic controls (loader_dialog_diag.cpp).
  void OnTxTextChanged();
  void OnTransmitImmediately();
  void OnTransmitTextNow();
  void OnClearReceived();
  void OnClearTransmit();
  void OnTerminalMode();
  void OnFileTransferMode();
  void OnFindOutputFile();
  void OnClearOutputFileCheck();
  void OnClearTxCount();
  void OnClearRxCount();
  void OnTestPattern();
  void OnGetBaudrate();
  void OnSetBaudrate();
  void OnInDataRaw();
  void OnInDataParsed();
  void OnOutDataRaw();
  void OnOutDataParsed();
  void OnClearBuffers();
  void OnTimerTick();

  // --- Commands on the command thread ----------------------------------------------------------
  bool CommandRunning() const { return m_bBusy; }
  // Time limit of each wait for the programmer's answer.
  void SetAckTimeout(std::chrono::milliseconds limit) { m_ackTimeout = limit; }

  // --- Members, in declaration order ------------------------------------------------------------
  // The receive thread's run flag, its handle, the device itself and the transfer counters belong
  // to the open programmer (m_programmer); the notification registration is m_watcher.
  QIcon m_hIcon;
  // A counter was cleared since the last refresh; reports sent are the programmer's to tell.
  bool m_bCountersDirty = false;
  QString m_strReceived;
  std::unique_ptr<link::DeviceWatcher> m_watcher;
  std::unique_ptr<link::Programmer> m_programmer;
  QString m_strTxText;
  QString m_strRxText;
  QString m_strTxSent;
  QString m_strTxPrev;
  bool m_bConnected = false;
  std::int32_t m_bTransmitImmediately = 0;
  std::int32_t m_nTerminalMode = 0;
  std::int32_t m_nFileTransferMode = 0;
  std::uint32_t m_nTxCountShown = 0;
  std::uint32_t m_nRxCountShown = 0;
  QString m_strHexPath;
  QString m_strOutputPath;
  std::int32_t m_bClearOutputFile = 0;
  link::ReportHistory m_inReports;
  link::ReportHistory m_auxReports;
  QProgressBar* m_progress = nullptr;
  std::uint32_t m_nBytesPerReport = 0;
  std::uint32_t m_nReportCount = 500;
  std::uint32_t m_nBaudRate = 2400;
  QString m_strDeviceName;
  QPushButton* m_btnRefresh = nullptr;
  QPushButton* m_btnHidden1049 = nullptr;
  std::int32_t m_nChipIndex = -1;
  QPushButton* m_btnConnect = nullptr;
  std::int32_t m_nImageLength = 0;
  std::int32_t m_nImageChecksum = 0;

  // The image the Browse command loads and the download sends.
  image::ImageSet m_imageSet;

 Q_SIGNALS:
  // A command that ran on the command thread has ended and its result has been shown.
  void commandFinished();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 public Q_SLOTS:
  void done(int result) override;

 private:
  void BuildControls();
  void WireControls();
  void InitDialog();
  void RegisterDeviceNotify();
  void TakeDeviceEvents();
  void ConnectDevice();
  void RunRemovalSequence();
  void StoreChipChoice();
  void SelectTypedModel();
  void ReleaseDevice();
  void SetLinkClosed();
  void ShowDownloadProgress(int position);
  void FinishDownload(const protocol::DownloadResult& result);
  // Hidden diagnostic controls (loader_dialog_diag.cpp): sends text through the open programmer;
  // takes the counters' dirty state, the window's and the programmer's.
  void TransmitText(std::u16string_view text);
  bool TakeCountersDirty();

  // Runs `work` on the command thread with the controls disabled; `finish` then runs on the UI
  // thread. A removal during the command ends it at once and runs the removal sequence after it.
  void RunCommand(std::function<std::function<void()>(std::stop_token)> work);
  void PostToWindow(std::function<void()> call);
  void BeginBusy();
  void EndBusy();
  void StopCommand();

  link::HidBackend& m_backend;
  OperatorPrompts& m_prompts;
  QHash<int, QWidget*> m_controls;
  bool m_bExchanging = false;
  bool m_bControlsAttached = false;
  std::chrono::milliseconds m_ackTimeout = link::kDefaultAckTimeout;
  std::unique_ptr<QSocketNotifier> m_deviceNotifier;

  bool m_bBusy = false;
  bool m_bRemovedDuringCommand = false;
  bool m_bClosing = false;
  QHash<QWidget*, bool> m_enabledBeforeCommand;
  QPointer<QWidget> m_focusBeforeCommand;
  std::jthread m_command;  // last: stopped and joined before anything it uses goes
};

}  // namespace tessaline::app
