#pragma once
// The main window's logic, with no window toolkit in it: every piece of state of a run, the
// dispatch of control notifications to their handlers, the data exchange between members and
// controls, the enable groups, and the commands (Browse, Refresh and hotplug, Connect/Close,
// Download). It talks to its window only through the View interface, by control id.
//
// Commands that wait for the programmer (connect, close, download) run on a command thread while
// the window keeps drawing with its input frozen; their progress and result come back to the UI
// thread through View::Post.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/exit_code.h"
#include "image/image_set.h"
#include "link/hid_backend.h"
#include "link/report_history.h"
#include "presenter/catalogue.h"
#include "presenter/data_exchange.h"
#include "presenter/diagnostics.h"
#include "presenter/programmer_link.h"
#include "presenter/ui_worker.h"
#include "presenter/view.h"
#include "presenter/window_services.h"

namespace tessaline::presenter {

// The two levels of connection: the programmer opened (Refresh or its arrival) and the link
// connected by the connect command. kIdConnect reads "连接" unless the link is connected.
enum class LinkState : std::uint8_t {
  Closed,     // no programmer open
  Open,       // the programmer is open; the link is not connected
  Connected,  // the connect command was acknowledged
};

struct PresenterOptions {
  Language language = Language::Chinese;
  // Limit of each wait for the programmer's answer.
  std::chrono::milliseconds ackLimit = link::kDefaultAckTimeout;
  // After a command was stopped (the operator closes the window during it), the close command is
  // still sent; its answer is awaited this long at most.
  std::chrono::milliseconds closeAfterStopLimit = protocol::kCloseLimitAfterCancel;
  // --job: the image and the chip come from this job, and the file and model settings are locked
  // (Browse and the model choice disabled). A job that job::Load refuses leaves the window with
  // no image and the settings locked: it says why once it runs, and again on Download.
  std::filesystem::path job{};
  // --trust KEYS.pem: the job is taken only when one of these public keys signed it; a trust
  // file that cannot be used refuses the job as well (the exit code is then 2).
  std::filesystem::path trust{};
};

class LoaderPresenter final : public ViewEvents, private WindowServices {
 public:
  // `view` and `backend` outlive the presenter. Runs the window's initialisation; a programmer
  // already attached is opened as soon as the view runs its posted calls.
  LoaderPresenter(View& view, link::HidBackend& backend, PresenterOptions options = {});
  ~LoaderPresenter() override;
  LoaderPresenter(const LoaderPresenter&) = delete;
  LoaderPresenter& operator=(const LoaderPresenter&) = delete;

  // --- Notifications from the view -------------------------------------------------------------
  void OnCommand(int id, Notification code) override;
  void OnSysCommand(unsigned command) override;
  void OnEscape() override;
  void OnCloseBox() override;
  void OnEndSession() override;
  void OnTimer(int timerId) override;

  // --- Window services ---------------------------------------------------------------------------
  bool ExchangeData(ExchangeDirection direction,
                    ExchangeReport report = ExchangeReport::Prompt) override;
  void EnableControl(int id, bool enable) override;
  void EnableAllGroups(bool enable);
  void EnableModeGroup(bool enable);
  void EnableCounterGroup(bool enable);
  void EnableHistoryGroup(bool enable);
  void EnableProgressGroup(bool enable);
  void EnableTerminalGroup(bool enable) override;
  void EnableFileTransferGroup(bool enable) override;
  void EnableTestPatternGroup(bool enable);
  void EnableBaudGroup(bool enable);

  // --- Read-only state, for views, drivers and tests ---------------------------------------------
  LinkState linkState() const { return m_linkState; }
  bool CommandRunning() const { return m_bBusy; }
  bool RunEnded() const { return m_bEnded; }
  int chipIndex() const { return m_nChipIndex; }
  const image::ImageSet& imageSet() const { return m_imageSet; }
  link::Programmer* programmer() const { return m_link.programmer(); }
  const Diagnostics& diagnostics() const { return m_diag; }
  const Catalogue& texts() const { return m_texts; }
  // Started with a job: the file and model settings are locked.
  bool jobLocked() const { return !m_options.job.empty(); }
  // The job was refused: nothing can be downloaded (the program's exit code is then 3).
  bool jobRefused() const { return m_jobRefusal.has_value(); }
  // The program's exit code once the window has closed: a refused job is a refused image (3), a
  // trust file that cannot be used a usage error (2).
  int exitCode() const { return ExitCodeFor(jobRefused() ? m_jobFailure : Failure::None); }

 private:
  enum class CommandKind : std::uint8_t { Connect, Close, Download };
  struct CommandOutcome {
    CommandKind kind = CommandKind::Connect;
    protocol::CommandResult command;    // Connect, Close
    protocol::DownloadResult download;  // Download
  };

  link::Programmer* OpenProgrammer() const override { return m_link.programmer(); }

  // Window initialisation and end.
  void InitDialog();
  void RegisterDeviceNotify();
  void OpenAttachedProgrammer();
  void EndRun(int endCode);
  void Release();

  // Handlers.
  void OnBrowse();
  void LoadJob();
  void OnRefresh();
  void OnConnectClose();
  void OnDownload();
  void OnExit();
  void SelectTypedModel();
  void TakeDeviceEvents();
  void OnDeviceChange(const link::DeviceEvent& event);
  void ConnectDevice();
  void RunRemovalSequence(bool downloadInterrupted);
  void StoreChipChoice();
  void SetLinkState(LinkState state);
  void ShowMessage(std::u16string_view text);
  void ShowDownloadProgress(int position);
  // The bar shows no progress: nothing has gone to the programmer now open from the file now
  // chosen.
  void EmptyProgress();
  void FinishCommand(const CommandOutcome& outcome);
  void FinishDownload(const protocol::DownloadResult& result);
  // A step that failed at the programmer (no answer, or no way to talk to it): the link counts as
  // closed and the operator is told which step.
  void StepFailed(const protocol::StepFailure& at);
  void ShowRefusal(protocol::Refusal refusal);

  // The command thread: runs `work` with the window's input frozen, then FinishCommand on the UI
  // thread. A stopped command still sends the close command (awaited closeAfterStopLimit at most).
  void RunCommand(CommandKind kind, std::function<CommandOutcome(std::stop_token)> work);
  void CommandEnded(const CommandOutcome& outcome);

  View& m_view;
  link::HidBackend& m_backend;
  const PresenterOptions m_options;
  const Catalogue m_texts;
  std::vector<Binding> m_exchangeTable;

  // --- Members -----------------------------------------------------------------------------------
  std::unique_ptr<link::DeviceWatcher> m_watcher;  // the device-notification registration
  ProgrammerLink m_link;                           // the open programmer
  LinkState m_linkState = LinkState::Closed;
  Diagnostics m_diag;
  std::u16string m_strHexPath;
  std::u16string m_strDeviceName;
  std::int32_t m_nChipIndex = -1;
  // Shown beside "文件长度" and "校 验 和"; nothing when the last Browse failed (empty edits).
  std::optional<std::int32_t> m_nImageLength = 0;
  std::optional<std::int32_t> m_nImageChecksum = 0;
  link::ReportHistory m_auxReports;            // emptied by each download; nothing fills it
  image::ImageSet m_imageSet;                  // what Browse (or the job) loads and Download sends
  std::optional<std::u16string> m_jobRefusal;  // why the job was refused, in the window's words
  Failure m_jobFailure = Failure::None;        // and its failure: Image, or Usage (the trust file)

  // --- The run -----------------------------------------------------------------------------------
  bool m_bExchanging = false;  // an exchange's own text changes do not reach the handlers
  bool m_bBusy = false;        // a command runs, or its end has not been handled yet
  CommandKind m_commandKind = CommandKind::Connect;
  bool m_bRemovedDuringCommand = false;
  bool m_bExitAfterCommand = false;  // the operator chose to stop the command and exit
  bool m_bAsking = false;            // the stop question is open
  bool m_bEndingSession = false;     // the session ends: the window ends with the command
  std::optional<CommandOutcome> m_deferredOutcome;  // a command ended while the question was open
  std::stop_source m_abandon;  // ends the wait for the close command's answer after a stop
  bool m_bEnded = false;
  // The command thread, and the calls posted to the UI thread (dropped once the presenter has
  // gone). Last: stopped and joined before anything it uses goes.
  UiWorker m_command{m_view};
};

}  // namespace tessaline::presenter
