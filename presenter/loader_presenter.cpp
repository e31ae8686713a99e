#include "presenter/loader_presenter.h"

#include <algorithm>
#include <utility>

#include "image/chip_model_table.h"
#include "job/job_file.h"
#include "presenter/operator_texts.h"
#include "presenter/text.h"
#include "presenter/typed_model.h"
#include "presenter/window_template.h"

namespace tessaline::presenter {
namespace {

struct DispatchEntry {
  int id;
  Notification code;
  void (LoaderPresenter::*handler)();
};

// Enable groups: the controls of each, in the order they are set.
constexpr int kModeGroup[] = {kIdTerminalMode, kIdFileTransferMode};
constexpr int kCounterGroup[] = {kIdRxCount,      kIdTxCount,      kIdTxCountLabel,
                                 kIdRxCountLabel, kIdClearRxCount, kIdClearTxCount};
constexpr int kHistoryGroup[] = {kIdInDataParsed, kIdOutDataParsed,  kIdOutDataRaw,
                                 kIdInDataRaw,    kIdClearBuffers,   kIdChipLabel,
                                 kIdRawDataLabel, kIdParsedDataLabel};
constexpr int kProgressGroup[] = {kIdProgress};
constexpr int kTerminalGroup[] = {kIdRxText,        kIdTxText,         kIdTransmitImmediately,
                                  kIdClearReceived, kIdClearTransmit,  kIdInputLabel,
                                  kIdOutputLabel,   kIdTransmitTextNow};
constexpr int kFileTransferGroup[] = {kIdOutputPath, kIdHexPath,         kIdFindOutputFile,
                                      kIdBrowse,     kIdClearOutputFile, kIdDownload,
                                      kIdRxedLabel,  kIdTxLabel};
constexpr int kTestPatternGroup[] = {kIdImageLength, kIdImageChecksum, kIdTestPattern,
                                     kIdConnect,     kIdLengthLabel,   kIdBytesPerReportLabel,
                                     kIdTestNote};
constexpr int kBaudGroup[] = {kIdGetBaudrate, kIdSetBaudrate, kIdBaudRate, kIdChecksumLabel};

}  // namespace

LoaderPresenter::LoaderPresenter(View& view, link::HidBackend& backend, PresenterOptions options)
    : m_view(view),
      m_backend(backend),
      m_options(options),
      m_texts(options.language),
      m_link(backend),
      m_diag(view, *this, m_texts) {
  // Both directions run these in this order. kIdImageLength and kIdImageChecksum are bound twice:
  // toward the controls the later binding wins, from the controls both members read the same
  // text. The progress bar and the buttons need no binding of their own: they are reached by id.
  const Diagnostics::Bindings d = m_diag.bindings();
  m_exchangeTable = {
      {kIdTxText, BindingKind::Text, d.txText},
      {kIdRxText, BindingKind::Text, d.rxText},
      {kIdTransmitImmediately, BindingKind::CheckBox, d.transmitImmediately},
      {kIdTerminalMode, BindingKind::Radio, d.terminalMode},
      {kIdFileTransferMode, BindingKind::Radio, d.fileTransferMode},
      {kIdTxCount, BindingKind::Unsigned, d.txCountShown},
      {kIdRxCount, BindingKind::Unsigned, d.rxCountShown},
      {kIdHexPath, BindingKind::Text, &m_strHexPath},
      {kIdOutputPath, BindingKind::Text, d.outputPath},
      {kIdClearOutputFile, BindingKind::CheckBox, d.clearOutputFile},
      {kIdImageLength, BindingKind::Unsigned, d.bytesPerReport},
      {kIdImageChecksum, BindingKind::Unsigned, d.reportCount},
      {kIdBaudRate, BindingKind::Unsigned, d.baudRate},
      {kIdDeviceName, BindingKind::Text, &m_strDeviceName},
      {kIdChipModel, BindingKind::ListIndex, &m_nChipIndex},
      {kIdImageLength, BindingKind::Signed, &m_nImageLength},
      {kIdImageChecksum, BindingKind::Signed, &m_nImageChecksum},
  };
  m_view.SetEvents(this);
  InitDialog();
}

LoaderPresenter::~LoaderPresenter() {
  m_view.SetEvents(nullptr);
  // The command uses the link, which Release closes: the thread goes first, and with it every
  // call still queued for this presenter.
  m_command.Close();
  Release();
}

// --- Initialisation and end of the run -----------------------------------------------------------

void LoaderPresenter::InitDialog() {
  std::vector<std::u16string> models;
  for (const image::ChipModel& model : image::ChipModelTable::Entries()) {
    models.push_back(FromUtf8(model.modelName));
  }
  m_view.SetItems(kIdChipModel, models);
  ExchangeData(ExchangeDirection::TowardControls);

  RegisterDeviceNotify();

  m_diag.Initialise();
  SetLinkState(LinkState::Closed);
  EnableAllGroups(false);
  EnableControl(kIdTransmitTextNow, false);
  ExchangeData(ExchangeDirection::TowardControls);
  EnableControl(kIdConnect, false);
  // Never on Exit, where a stray Enter would end the window: on Browse, or with a job (Browse
  // disabled) on Refresh; a programmer opened moves it to Connect.
  m_view.Focus(jobLocked() ? kIdRefresh : kIdBrowse, false);
  if (jobLocked()) LoadJob();

  // A programmer plugged in before the window opened is opened as its arrival would have been,
  // once the window runs.
  m_command.Post([this] { OpenAttachedProgrammer(); });
}

void LoaderPresenter::RegisterDeviceNotify() {
  // Without a watcher, only "刷新" finds the programmer.
  m_watcher = m_backend.watch();
  if (!m_watcher) return;
  m_view.Watch(m_watcher->waitable(), [this] { TakeDeviceEvents(); });
}

void LoaderPresenter::OpenAttachedProgrammer() {
  if (m_bEnded || m_bBusy) return;
  OnDeviceChange(link::DeviceEvent{link::DeviceEventKind::Arrival, {}});
}

void LoaderPresenter::EndRun(int endCode) {
  if (m_bEnded) return;
  m_bEnded = true;
  m_command.Stop();
  Release();
  m_view.EndRun(endCode);
}

void LoaderPresenter::Release() {
  m_view.Unwatch();
  m_link.Release();  // joins the receive thread, closes the device
  m_watcher.reset();
}

// --- Notifications -------------------------------------------------------------------------------

void LoaderPresenter::OnCommand(int id, Notification code) {
  // An exchange's own changes, and anything while a command runs, reach no handler.
  if (m_bExchanging || m_bBusy || m_bEnded) return;
  static constexpr DispatchEntry kTable[] = {
      {kIdRefresh, Notification::Clicked, &LoaderPresenter::OnRefresh},
      {kIdDownload, Notification::Clicked, &LoaderPresenter::OnDownload},
      {kIdBrowse, Notification::Clicked, &LoaderPresenter::OnBrowse},
      {kIdConnect, Notification::Clicked, &LoaderPresenter::OnConnectClose},
      {kIdChipModel, Notification::EditDone, &LoaderPresenter::SelectTypedModel},
      {kIdExit, Notification::Clicked, &LoaderPresenter::OnExit},
  };
  for (const DispatchEntry& entry : kTable) {
    if (entry.id == id && entry.code == code) {
      (this->*entry.handler)();
      return;
    }
  }
  m_diag.Dispatch(id, code);
}

void LoaderPresenter::OnSysCommand(unsigned command) {
  if (m_bBusy || m_bEnded) return;
  // Any command from 16 to 31 is the About item.
  if ((command & 0xFFF0u) == kIdmAboutBox) m_view.ShowAbout();
  // The production station takes over the programmers: this window lets its own go first.
  if ((command & 0xFFF0u) == kIdmStationWindow) EndRun(kEndForStation);
}

void LoaderPresenter::OnEscape() {
  // While a command runs the window takes no input, Escape included.
  if (m_bBusy) return;
  EndRun(2);
}

void LoaderPresenter::OnExit() { EndRun(2); }

void LoaderPresenter::OnCloseBox() {
  if (m_bEnded) return;
  if (!m_bBusy) {
    EndRun(2);
    return;
  }
  if (m_bExitAfterCommand) {
    // Pressed again while the close command's answer is awaited: stop waiting.
    m_abandon.request_stop();
    return;
  }
  if (m_bAsking) return;

  // Closing now would leave a half-written image in the programmer: ask first.
  m_bAsking = true;
  const bool stop = m_view.AskToStop(m_texts(m_commandKind == CommandKind::Download
                                                 ? MsgId::StopDownloadQuestion
                                                 : MsgId::StopCommandQuestion));
  m_bAsking = false;
  std::optional<CommandOutcome> ended = std::exchange(m_deferredOutcome, std::nullopt);
  if (stop) {
    m_bExitAfterCommand = true;
    if (ended) {
      FinishCommand(*ended);  // ended meanwhile: nothing left to stop
    } else {
      m_command.RequestStop();
    }
    return;
  }
  if (ended) FinishCommand(*ended);
}

void LoaderPresenter::OnEndSession() {
  if (m_bEnded) return;
  if (!m_bBusy) {
    EndRun(2);
    return;
  }
  // No question: the command is cancelled, the programmer told that the link ends, and the
  // window ends with the command (FinishCommand). A stop question still open decides nothing
  // any more once it is answered.
  if (std::exchange(m_bEndingSession, true)) {
    m_abandon.request_stop();  // again: the wait for the close command's answer ends at once
    return;
  }
  m_bExitAfterCommand = true;
  if (m_deferredOutcome) {
    FinishCommand(*std::exchange(m_deferredOutcome, std::nullopt));
  } else {
    m_command.RequestStop();
  }
}

void LoaderPresenter::OnTimer(int /*timerId*/) {
  if (m_bEnded) return;
  m_diag.OnTimerTick();
}

// --- Data exchange and enable groups -------------------------------------------------------------

bool LoaderPresenter::ExchangeData(ExchangeDirection direction, ExchangeReport report) {
  const bool outer = std::exchange(m_bExchanging, true);
  const std::optional<Binding> failed = RunExchange(m_view, m_exchangeTable, direction);
  m_bExchanging = outer;
  if (!failed) return true;
  if (report == ExchangeReport::Prompt) {
    m_view.ShowMessage(
        m_texts(failed->kind == BindingKind::Unsigned ? MsgId::EnterUnsigned : MsgId::EnterSigned),
        MessageIcon::Warning);
    m_view.Focus(failed->id, true);
  }
  return false;
}

void LoaderPresenter::EnableControl(int id, bool enable) {
  // A job fixes the file and the model: nothing turns their choice back on.
  if (jobLocked() && (id == kIdBrowse || id == kIdChipModel)) enable = false;
  m_view.Enable(id, enable);
}

void LoaderPresenter::EnableModeGroup(bool enable) {
  for (int id : kModeGroup) EnableControl(id, enable);
  // Whatever the flag, both mode buttons end up cleared.
  m_diag.ClearModeButtons();
  ExchangeData(ExchangeDirection::TowardControls);
}

void LoaderPresenter::EnableCounterGroup(bool enable) {
  for (int id : kCounterGroup) EnableControl(id, enable);
}

void LoaderPresenter::EnableHistoryGroup(bool enable) {
  for (int id : kHistoryGroup) EnableControl(id, enable);
}

void LoaderPresenter::EnableProgressGroup(bool enable) {
  for (int id : kProgressGroup) EnableControl(id, enable);
}

void LoaderPresenter::EnableTerminalGroup(bool enable) {
  for (int id : kTerminalGroup) EnableControl(id, enable);
}

void LoaderPresenter::EnableFileTransferGroup(bool enable) {
  // Browse stays usable whatever the flag.
  for (int id : kFileTransferGroup) EnableControl(id, id == kIdBrowse ? true : enable);
}

void LoaderPresenter::EnableTestPatternGroup(bool enable) {
  for (int id : kTestPatternGroup) EnableControl(id, enable);
}

void LoaderPresenter::EnableBaudGroup(bool enable) {
  for (int id : kBaudGroup) EnableControl(id, enable);
}

void LoaderPresenter::EnableAllGroups(bool enable) {
  EnableModeGroup(enable);
  EnableCounterGroup(enable);
  EnableHistoryGroup(enable);
  EnableProgressGroup(enable);
  EnableBaudGroup(enable);
  EnableTestPatternGroup(enable);
  // Turning everything on leaves the terminal and file-transfer groups as they are.
  if (!enable) {
    EnableFileTransferGroup(false);
    EnableTerminalGroup(false);
  }
}

// --- The chip choice -----------------------------------------------------------------------------

void LoaderPresenter::StoreChipChoice() {
  // A model chosen in the list is kept when the members are written back to the controls.
  m_nChipIndex = m_view.GetSelection(kIdChipModel);
}

void LoaderPresenter::SelectTypedModel() {
  if (jobLocked()) return;
  const std::u16string typed = Trimmed(m_view.GetText(kIdChipModel));
  const int selected = m_view.GetSelection(kIdChipModel);
  if (selected >= 0 && ModelName(selected) == typed) return;
  if (const auto index = TypedModelIndex(typed)) {
    m_view.SetSelection(kIdChipModel, *index);
    return;
  }
  // Text that names no model selects none, so that a download cannot go out for a model other
  // than the one the field shows. The text stays for the operator to correct.
  const std::u16string text = m_view.GetText(kIdChipModel);
  m_view.SetSelection(kIdChipModel, -1);
  m_view.SetText(kIdChipModel, text);
}

// --- Browse --------------------------------------------------------------------------------------

void LoaderPresenter::LoadJob() {
  EnableControl(kIdBrowse, false);
  EnableControl(kIdChipModel, false);
  const station::JobImage loaded = station::LoadJobImage(m_options.job, m_options.trust);
  if (!loaded.image) {
    // Nothing of it is used: no file, no model, no length or checksum.
    m_jobRefusal = DescribeJobImageRefusal(m_texts, m_options.job, m_options.trust, loaded);
    m_jobFailure = loaded.failure();
    m_nChipIndex = -1;
    m_nImageLength.reset();
    m_nImageChecksum.reset();
    ExchangeData(ExchangeDirection::TowardControls);
    m_command.Post([this] { m_view.ShowMessage(*m_jobRefusal, MessageIcon::Warning); });
    return;
  }
  const job::Job& job = *loaded.load.job;
  m_imageSet.Fill(m_options.job, [&job](image::FirmwareImage& image) { job.FillImage(image); });
  m_strHexPath = PathText(m_options.job.filename());
  m_nChipIndex = job.chipIndex;
  m_nImageLength = static_cast<std::int32_t>(job.length);
  m_nImageChecksum = job.crc16;
  ExchangeData(ExchangeDirection::TowardControls);
}

void LoaderPresenter::OnBrowse() {
  if (jobLocked()) return;
  if (const std::optional<std::u16string> refusal = HexFileRefusal(m_texts, m_options.trust)) {
    m_view.ShowMessage(*refusal, MessageIcon::Warning);
    return;
  }
  const std::optional<std::filesystem::path> chosen = m_view.ChooseFile(HexFileKinds(m_texts));
  if (!chosen) return;

  // A full bar told of the file downloaded before; this one has not been sent anywhere yet.
  EmptyProgress();
  StoreChipChoice();
  m_strHexPath = PathText(*chosen);
  const image::ImageSetResult& result = m_imageSet.Load(*chosen);
  if (const image::HexError* error = result.error()) {
    ShowMessage(std::u16string(m_texts(MsgId::HexFileFaulty)) + u'\n' +
                DescribeHexError(m_texts, *error));
    // The length and checksum of the file shown before belong to that file, not to this one.
    m_nImageLength.reset();
    m_nImageChecksum.reset();
  } else {
    m_nImageLength = static_cast<std::int32_t>(result.length);
    m_nImageChecksum = result.checksum;
    // The set loaded, but what it left out, or how it was chosen, looks wrong.
    std::u16string warnings;
    for (const image::SetWarning& warning : result.warnings) {
      if (!warnings.empty()) warnings += u'\n';
      warnings += DescribeSetWarning(m_texts, warning);
    }
    if (!warnings.empty()) ShowMessage(warnings);
  }
  ExchangeData(ExchangeDirection::TowardControls);
}

// --- Finding the programmer ----------------------------------------------------------------------

void LoaderPresenter::OnRefresh() { ConnectDevice(); }

void LoaderPresenter::TakeDeviceEvents() {
  if (!m_watcher) return;
  for (const link::DeviceEvent& event : m_watcher->takeEvents()) {
    OnDeviceChange(event);
    if (m_bEnded || !m_watcher) return;  // the window closed meanwhile
  }
}

void LoaderPresenter::OnDeviceChange(const link::DeviceEvent& event) {
  switch (m_link.OnDeviceChange(event)) {
    case link::DeviceChangeAction::None:
      return;
    case link::DeviceChangeAction::TryConnect:
      if (!m_bBusy) ConnectDevice();
      return;
    case link::DeviceChangeAction::Removed:
      if (m_bBusy) {
        // The command waiting for this programmer ends at once; the removal sequence follows as
        // soon as its thread is back.
        m_bRemovedDuringCommand = true;
        m_link.NotifyRemoved();
        return;
      }
      RunRemovalSequence(false);
      return;
  }
}

void LoaderPresenter::ConnectDevice() {
  switch (m_link.Open()) {
    case link::ConnectStatus::Opened:
      break;
    case link::ConnectStatus::NoProgrammer:
      ShowMessage(m_texts(MsgId::NoProgrammer));
      return;
    case link::ConnectStatus::SeveralProgrammers:
      ShowMessage(m_texts(MsgId::SeveralProgrammers));
      return;
    case link::ConnectStatus::PermissionDenied: {
      // The core tells which of the rule's ways in failed, for the node that was refused.
      const std::string node = m_link.lastChosen() ? m_link.lastChosen()->path : std::string();
      const link::PermissionFinding finding =
          node.empty() ? link::PermissionFinding{} : link::FindPermissionCase(node);
      ShowMessage(std::u16string(m_texts(MsgId::CannotConnect)) + u'\n' +
                  PermissionAdviceText(m_texts, finding, FromUtf8(node)));
      return;
    }
    case link::ConnectStatus::OpenFailed:
      ShowMessage(m_texts(MsgId::CannotConnect));
      return;
    case link::ConnectStatus::InUse:
      ShowMessage(m_texts(MsgId::ProgrammerInUse));
      return;
  }

  // A full bar belonged to the programmer before this one, which may have been swapped since.
  EmptyProgress();
  StoreChipChoice();
  m_linkState = LinkState::Open;  // the caption of kIdConnect stays as it is
  m_strDeviceName = FromUtf8(link::kDeviceDisplayName);
  ExchangeData(ExchangeDirection::TowardControls);
  EnableControl(kIdRefresh, false);
  EnableControl(kIdProgress, true);
  EnableAllGroups(true);
  EnableControl(kIdConnect, true);
  // Refresh, which may have had the focus, is disabled: Connect is the next step.
  m_view.Focus(kIdConnect, false);
}

void LoaderPresenter::RunRemovalSequence(bool downloadInterrupted) {
  StoreChipChoice();
  EnableControl(kIdRefresh, true);
  SetLinkState(LinkState::Closed);
  m_link.Release();  // stops and joins the receive thread, closes the device
  m_strDeviceName.clear();
  ExchangeData(ExchangeDirection::TowardControls);
  EnableControl(kIdConnect, false);
  EnableControl(kIdProgress, false);
  EnableAllGroups(false);
  // The controls that had the focus may be disabled now: Refresh finds the next programmer.
  m_view.Focus(kIdRefresh, false);
  // The bar showed what went to the programmer that has gone: it shows nothing of the next one.
  EmptyProgress();
  if (!downloadInterrupted) {
    ShowMessage(m_texts(MsgId::Disconnected));
    return;
  }
  // What the programmer holds now is a part of the image, and the operator is told that the
  // download did not complete.
  ShowMessage(std::u16string(m_texts(MsgId::Disconnected)) + u'\n' +
              std::u16string(m_texts(MsgId::DownloadIncomplete)));
}

// --- Connect and close ---------------------------------------------------------------------------

void LoaderPresenter::SetLinkState(LinkState state) {
  m_linkState = state;
  m_view.SetText(kIdConnect, m_texts(state == LinkState::Connected ? MsgId::CloseButton
                                                                   : MsgId::ConnectButton));
  if (state == LinkState::Closed) return;
  EnableControl(kIdBrowse, true);
  EnableControl(kIdDownload, state == LinkState::Connected);
}

void LoaderPresenter::OnConnectClose() {
  if (!m_link.IsOpen()) return;
  const bool connecting = m_linkState != LinkState::Connected;
  const std::chrono::milliseconds limit = m_options.ackLimit;
  const CommandKind kind = connecting ? CommandKind::Connect : CommandKind::Close;
  RunCommand(kind, [this, kind, connecting, limit](std::stop_token stop) {
    CommandOutcome outcome;
    outcome.kind = kind;
    outcome.command = connecting ? m_link.Connect(limit, stop) : m_link.Close(limit, stop);
    return outcome;
  });
}

// --- Download ------------------------------------------------------------------------------------

void LoaderPresenter::OnDownload() {
  if (m_jobRefusal) {
    m_view.ShowMessage(*m_jobRefusal, MessageIcon::Warning);
    return;
  }
  // After a Browse that failed the length and checksum edits are empty, so the exchange below
  // would only complain about them: the file is what the operator must be told about.
  if (m_imageSet.lastLoadFailed()) {
    ShowMessage(m_texts(MsgId::ImageNotLoaded));
    return;
  }
  // A field that holds no number stops the exchange before it reaches the chip list: the choice
  // read last time could be another model than the one shown, so nothing is sent until the
  // fields are valid. The exchange has told the operator which field.
  if (!ExchangeData(ExchangeDirection::FromControls)) return;
  if (m_strHexPath.empty()) {
    ShowMessage(m_texts(MsgId::ChooseHexFile));
    return;
  }
  // The model shown and the image loaded; an empty image is refused here.
  const protocol::ImageChoice choice = protocol::ChooseImage(m_imageSet, m_nChipIndex);
  if (!choice.ok()) {
    ShowRefusal(choice.refusal);
    return;
  }
  if (!m_link.IsOpen()) return;
  m_auxReports.clear();

  const protocol::SessionImage image = choice.image;
  const std::chrono::milliseconds limit = m_options.ackLimit;
  RunCommand(CommandKind::Download, [this, image, limit](std::stop_token stop) {
    protocol::DownloadOptions options;
    options.ackLimit = limit;
    options.cancel = stop;
    options.onProgress = [this](const protocol::DownloadProgress& progress) {
      const int position = progress.position;
      m_command.Post([this, position] { ShowDownloadProgress(position); });
    };
    CommandOutcome outcome;
    outcome.kind = CommandKind::Download;
    outcome.download = m_link.Download(image, options);
    return outcome;
  });
}

void LoaderPresenter::ShowDownloadProgress(int position) {
  if (position == 0) {
    EmptyProgress();
  } else {
    m_view.SetProgress(kIdProgress, position);
  }
  // The members follow the controls after each block; nobody is asked anything meanwhile.
  ExchangeData(ExchangeDirection::FromControls, ExchangeReport::Quiet);
}

void LoaderPresenter::EmptyProgress() {
  m_view.SetProgressRange(kIdProgress, 1, 100);
  // Position 0 lies below the range: the bar shows empty, as at its lower bound.
  m_view.SetProgress(kIdProgress, 0);
}

void LoaderPresenter::FinishDownload(const protocol::DownloadResult& result) {
  switch (result.failure) {
    case Failure::None:
      ShowMessage(m_texts(MsgId::DownloadComplete));
      return;
    case Failure::DeviceGone:
      RunRemovalSequence(true);
      return;
    case Failure::Cancelled:
      return;
    case Failure::Timeout:
    case Failure::Io:
      // The programmer stopped answering part-way, or could not be written to; a block is never
      // sent twice, so the operator connects again and starts over.
      if (result.failedAt) {
        StepFailed(*result.failedAt);
        return;
      }
      break;
    default:
      break;
  }
  ShowRefusal(result.refusal);
}

void LoaderPresenter::StepFailed(const protocol::StepFailure& at) {
  SetLinkState(LinkState::Open);
  // Download, which may have had the focus, is disabled: connecting again is the next step.
  m_view.Focus(kIdConnect, false);
  ShowMessage(at.failure == Failure::Io ? CommunicationFailedText(m_texts, at)
                                        : NoAnswerText(m_texts, at));
}

void LoaderPresenter::ShowRefusal(protocol::Refusal refusal) {
  switch (refusal) {
    case protocol::Refusal::NoFile:
      ShowMessage(m_texts(MsgId::ChooseHexFile));
      return;
    case protocol::Refusal::NoModel:
    case protocol::Refusal::UnknownModel:
      ShowMessage(m_texts(MsgId::ChooseChip));
      return;
    case protocol::Refusal::EmptyImage:
      ShowMessage(m_texts(MsgId::ImageEmpty));
      return;
    default:
      ShowMessage(m_texts(MsgId::ImageNotLoaded));
      return;
  }
}

// --- Commands on the command thread --------------------------------------------------------------

void LoaderPresenter::RunCommand(CommandKind kind,
                                 std::function<CommandOutcome(std::stop_token)> work) {
  m_bBusy = true;
  m_commandKind = kind;
  m_bRemovedDuringCommand = false;
  // The controls take no input while the programmer is busy; the progress bar keeps moving.
  m_view.SetInputFrozen(true);
  m_command.Start([this, work = std::move(work)](std::stop_token stop) -> std::function<void()> {
    CommandOutcome outcome = work(stop);
    if (stop.stop_requested() && m_link.connected()) {
      // Stopped half-way: the programmer is still told that the link ends.
      m_link.Close(m_options.closeAfterStopLimit, m_abandon.get_token());
    }
    return [this, outcome] { CommandEnded(outcome); };
  });
}

void LoaderPresenter::CommandEnded(const CommandOutcome& outcome) {
  if (m_bAsking && !m_bEndingSession) {
    // The question asked about a command that has ended: it goes, and the outcome is told once
    // it has gone (OnCloseBox).
    m_deferredOutcome = outcome;
    m_view.CloseStopQuestion();
    return;
  }
  FinishCommand(outcome);
}

void LoaderPresenter::FinishCommand(const CommandOutcome& outcome) {
  m_view.SetInputFrozen(false);
  m_bBusy = false;
  const bool removed = std::exchange(m_bRemovedDuringCommand, false);
  if (m_bExitAfterCommand) {
    EndRun(2);
    return;
  }
  if (removed) {
    const bool completed =
        outcome.kind == CommandKind::Download && outcome.download.failure == Failure::None;
    if (completed) ShowMessage(m_texts(MsgId::DownloadComplete));
    RunRemovalSequence(outcome.kind == CommandKind::Download && !completed);
    return;
  }
  if (outcome.kind == CommandKind::Download) {
    FinishDownload(outcome.download);
    return;
  }
  const protocol::CommandResult& result = outcome.command;
  const bool connecting = outcome.kind == CommandKind::Connect;
  switch (result.failure) {
    case Failure::None:
      break;
    case Failure::DeviceGone:
      RunRemovalSequence(false);
      return;
    case Failure::Cancelled:
      return;
    default:
      // No answer, or no way to talk to it: the link counts as closed, and the operator connects
      // again.
      StepFailed(result.failedAt.value_or(protocol::StepFailure{
          .step = connecting ? protocol::SessionStep::Connect : protocol::SessionStep::Close,
          .failure = result.failure}));
      return;
  }
  if (connecting) {
    SetLinkState(LinkState::Connected);
  } else {
    StoreChipChoice();
    SetLinkState(LinkState::Open);
    ExchangeData(ExchangeDirection::TowardControls);
  }
}

void LoaderPresenter::ShowMessage(std::u16string_view text) {
  m_view.ShowMessage(text, MessageIcon::None);
}

}  // namespace tessaline::presenter
