#include "presenter/station_presenter.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/printable_text.h"
#include "image/chip_model_table.h"
#include "presenter/operator_texts.h"
#include "presenter/station_template.h"
#include "presenter/text.h"
#include "presenter/typed_model.h"
#include "records/connection_string.h"

namespace tessaline::presenter {
namespace {

// Text from outside (a device's serial, another station's description), with what would act on
// the screen shown as \xHH.
std::u16string Printable(const std::string& text) { return FromUtf8(PrintableText(text)); }

MsgId ClassWords(Failure failure) {
  switch (failure) {
    case Failure::Timeout:
      return MsgId::StationClassNoAnswer;
    case Failure::DeviceGone:
      return MsgId::StationClassUnplugged;
    case Failure::Cancelled:
      return MsgId::StationClassStopped;
    case Failure::Io:
      return MsgId::StationClassCommunication;
    case Failure::PermissionDenied:
      return MsgId::StationClassNoPermission;
    case Failure::NoProgrammer:
    case Failure::SeveralProgrammers:
    case Failure::OpenFailed:
      return MsgId::StationClassCannotOpen;
    case Failure::InUse:
      return MsgId::StationClassInUse;
    default:
      return MsgId::StationClassOther;
  }
}

// The step a unit failed at, in the record's words, or on its tile in shorter ones.
std::optional<std::u16string> StepWords(const Catalogue& texts, const protocol::StepFailure& at,
                                        bool tile) {
  using protocol::SessionStep;
  const auto words = [&](MsgId record, MsgId onTile) {
    return std::u16string(texts(tile ? onTile : record));
  };
  switch (at.step) {
    case SessionStep::Open:
      return std::nullopt;
    case SessionStep::Connect:
      return words(MsgId::StepConnect, MsgId::StationTileStepConnect);
    case SessionStep::Begin:
      return words(MsgId::StepBegin, MsgId::StationTileStepBegin);
    case SessionStep::Header:
      return words(MsgId::StepHeader, MsgId::StationTileStepHeader);
    case SessionStep::Block:
      // The row is narrow; the record keeps the block's address.
      return texts.Format(tile ? MsgId::StationTileStepBlock : MsgId::StationStepBlock,
                          {Decimal(at.block), Decimal(at.blocks)});
    case SessionStep::Close:
      return words(MsgId::StepClose, MsgId::StationTileStepClose);
  }
  return std::nullopt;
}

// Why a unit failed, and at which step: in the record's words, or its tile's.
std::u16string WhyWords(const Catalogue& texts, Failure failure,
                        const std::optional<protocol::StepFailure>& at, bool tile) {
  // A programmer that answered with another status (0x55 to the connect command: it refused it)
  // did answer: what it said, not "no answer".
  const std::u16string why =
      failure == Failure::Timeout && at && at->lastOtherStatus
          ? texts.Format(tile ? MsgId::StationTileAnswered : MsgId::StationClassAnswered,
                         {Hex2(*at->lastOtherStatus)})
          : std::u16string(texts(ClassWords(failure)));
  const std::optional<std::u16string> step = at ? StepWords(texts, *at, tile) : std::nullopt;
  if (!step) return why;
  return texts.Format(tile ? MsgId::StationTileWhyAtStep : MsgId::StationWhyAtStep, {why, *step});
}

std::u16string Programmer(const station::SlotView& view) {
  std::u16string text = FromUtf8(view.path);
  if (!view.serial.empty()) text += u"  " + FromUtf8(view.serial);
  return text;
}

// A slot's programmer in large type: its serial number, or its path when it has none.
std::u16string Serial(const station::SlotView& view) {
  return FromUtf8(view.serial.empty() ? view.path : view.serial);
}

// The slot's last unit has ended, loaded or failed.
bool Ended(const station::SlotView& view) {
  return view.state == station::SlotState::Loaded || view.state == station::SlotState::Failed;
}

// The shade of a slot: the state of the programmer in it, grey once it is taken out.
Shade ShadeOf(const station::SlotView& view) {
  if (!view.present) return Shade::Empty;
  switch (view.state) {
    case station::SlotState::Waiting:
      return Shade::Present;
    case station::SlotState::Loading:
      return Shade::Loading;
    case station::SlotState::Loaded:
      return Shade::Loaded;
    case station::SlotState::Failed:
      return Shade::Failed;
  }
  return Shade::Empty;
}

}  // namespace

// The station's news, from its threads to the UI thread.
class StationPresenter::Relay final : public station::StationObserver {
 public:
  explicit Relay(StationPresenter& presenter) : p_(presenter) {}
  void SlotChanged(std::size_t slot, const station::SlotView& view) override {
    p_.m_station.Post([this, slot, view] {
      p_.ShowSlot(slot, view);
      p_.CloseStaleStopQuestion();
    });
  }
  void UnitDone(const station::UnitRecord&, const station::Counters& counters) override {
    p_.m_station.Post([this, counters] {
      p_.m_counters = counters;
      p_.ShowCounters();
    });
  }
  void UnitNotLogged(const station::UnitRecord& record, OsError) override {
    const std::u16string line = p_.m_texts.Format(
        MsgId::StationUnitLine,
        {FromUtf8(record.programmer), FromUtf8(record.serial),
         record.loaded() ? p_.m_texts(MsgId::StationLoaded) : FromUtf8(record.message)});
    p_.m_station.Post([this, line] { p_.m_notLogged.push_back(line); });
  }
  void WaitingChanged(const std::vector<link::DeviceInfo>& waiting) override {
    p_.m_station.Post([this, waiting] {
      p_.m_waiting = waiting;
      p_.ShowWaiting();
    });
  }
  void HeldElsewhereChanged(const std::vector<link::DeviceInfo>& held) override {
    p_.m_station.Post([this, held] {
      p_.m_heldElsewhere = held;
      p_.ShowWaiting();
    });
  }
  void ImageChanged() override {
    p_.m_station.Post([this] {
      p_.m_view.SetText(kIdStationNotice, p_.m_texts(MsgId::StationImageChanged));
      p_.m_view.SetTone(kIdStationNotice, Tone::Bad);
    });
  }

 private:
  StationPresenter& p_;
};

StationPresenter::StationPresenter(View& view, link::HidBackend& backend,
                                   StationPresenterOptions options)
    : m_view(view),
      m_backend(backend),
      m_options(std::move(options)),
      m_texts(m_options.language),
      m_logPath(station::UnitLogPath(m_options.log)),
      m_slots(kStationSlotRows),
      m_lastOut(kStationSlotRows),
      m_sound(m_options.soundOnFailure),
      m_relay(std::make_unique<Relay>(*this)) {
  m_view.SetEvents(this);
  std::vector<std::u16string> models;
  for (const image::ChipModel& model : image::ChipModelTable::Entries()) {
    models.push_back(FromUtf8(model.modelName));
  }
  m_view.SetItems(kIdStationChip, models);
  m_view.SetSelection(kIdStationChip, -1);
  for (std::size_t slot = 0; slot < kStationSlotRows; ++slot) {
    m_view.SetText(SlotControlId(slot, SlotPart::Number), Decimal(static_cast<int>(slot) + 1));
    ShowSlot(slot, station::SlotView{});
  }
  m_view.SetText(kIdStationLog, m_texts.Format(MsgId::StationLog, {PathText(m_logPath)}));
  m_view.SetCheck(kIdStationSound, m_sound);
  m_connection = m_options.records;
  m_view.SetText(kIdStationRecords, FromUtf8(records::MaskedConnection(m_connection)));
  if (jobLocked()) LoadJob();
  ShowImage();
  ShowCounters();
  SetLockedControls();
  WatchArrivals();
  m_view.Focus(jobLocked() ? kIdStationLock : kIdStationBrowse, false);
}

StationPresenter::~StationPresenter() {
  m_view.SetEvents(nullptr);
  StopWatching();
  // The forwarder's news stop before anything they reach goes.
  if (m_forwarded) m_forwarded->Watch({});
  // No last waits, for the units' close commands nor for the records.
  m_abandon.request_stop();
  // The station uses the image, the log and the relay: its thread goes before them, and with it
  // every call still queued for this presenter.
  m_station.Close();
}

// --- Notifications -------------------------------------------------------------------------------

void StationPresenter::OnCommand(int id, Notification code) {
  if (m_ended || m_asking) return;
  if (id == kIdStationPassword && code == Notification::Changed) {
    TakePasswordTyped();
    return;
  }
  if (code != Notification::Clicked) return;
  switch (id) {
    case kIdStationBrowse:
      if (!locked() && !jobLocked()) OnBrowse();
      return;
    case kIdStationLock:
      OnLock();
      return;
    case kIdStationExit:
      OnExit();
      return;
    case kIdStationSound:
      m_sound = m_view.GetCheck(kIdStationSound);
      return;
    default:
      return;
  }
}

void StationPresenter::OnSysCommand(unsigned command) {
  if (m_ended || m_asking) return;
  if ((command & 0xFFF0u) == kIdmAboutBox) m_view.ShowAbout();
}

void StationPresenter::OnEscape() {
  // A stray Escape must not end a running station.
  if (!locked()) EndRun(2);
}

void StationPresenter::OnCloseBox() { OnExit(); }

void StationPresenter::OnEndSession() {
  if (m_ended) return;
  // No question: the units in flight are cancelled and recorded, and the window ends once the
  // station has stopped (StationEnded).
  const bool again = std::exchange(m_endingSession, true);
  m_exitAfterStop = true;
  if (!locked()) {
    EndRun(2);
  } else if (!m_stopping) {
    StopStation();
  } else if (again) {
    m_abandon.request_stop();  // again while stopping: the last waits end at once
  }
}

void StationPresenter::OnExit() {
  if (m_ended || m_asking) return;
  if (!locked()) {
    EndRun(2);
    return;
  }
  if (m_stopping) {
    // Asked again while stopping: the close commands' answers are not awaited any longer.
    m_exitAfterStop = true;
    m_abandon.request_stop();
    return;
  }
  if (AnyLoading()) {
    m_asking = m_askingStop = true;
    const bool stop = m_view.AskToStop(m_texts(MsgId::StationStopQuestion));
    m_asking = m_askingStop = false;
    if (!stop || !locked()) return;
  }
  m_exitAfterStop = true;
  StopStation();
}

// --- Browse, the job and lock ------------------------------------------------------------------

void StationPresenter::LoadJob() {
  station::JobImage loaded = station::LoadJobImage(m_options.job, m_options.trust);
  if (!loaded.image) {
    RefuseJob(loaded);
    // Said once the window runs.
    m_station.Post([this] {
      if (m_jobRefusal) m_view.ShowMessage(*m_jobRefusal, MessageIcon::Warning);
    });
    return;
  }
  m_image = std::move(loaded.image);
  m_view.SetSelection(kIdStationChip, loaded.load.job->chipIndex);
}

void StationPresenter::RefuseJob(const station::JobImage& refused) {
  // Nothing of it is used.
  m_jobRefusal = DescribeJobImageRefusal(m_texts, m_options.job, m_options.trust, refused);
  m_jobFailure = refused.failure();
  m_image.reset();
  ShowImage();
  m_view.SetSelection(kIdStationChip, -1);
  // The notice has a line of the window: what happened, in short; the message says it whole.
  m_view.SetText(kIdStationNotice, JobImageRefusalNotice(m_texts, m_options.job, m_options.trust, refused));
  m_view.SetTone(kIdStationNotice, Tone::Bad);
  SetLockedControls();
}

std::string StationPresenter::recordsSetting() const {
  // The field shows the connection masked; a text other than that is one typed in.
  const std::string shown = ToUtf8(Trimmed(m_view.GetText(kIdStationRecords)));
  return records::MaskedConnection(shown == records::MaskedConnection(m_connection) ? m_connection
                                                                                    : shown);
}

void StationPresenter::TakePasswordTyped() {
  // The field holds this, not the password: a window draws a dot per character of its text, and
  // the length of a password tells a watcher much of it.
  static constexpr std::u16string_view kShown = u"\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF";
  const std::u16string text = m_view.GetText(kIdStationPassword);
  if (!m_password.empty() && text == kShown) return;
  const auto withoutDots = [](std::u16string t) {
    std::erase(t, kShown[0]);
    return t;
  };
  if (const std::size_t at = text.find(kShown); at != std::u16string::npos && !m_password.empty()) {
    // Typed beside the dots (before them too: a window may put the caret back at the start):
    // more of the password.
    m_password += withoutDots(text.substr(0, at) + text.substr(at + kShown.size()));
  } else {
    // The dots cut (a character erased) or replaced: the password starts again with what was
    // typed.
    m_password = withoutDots(text);
  }
  m_view.SetText(kIdStationPassword, m_password.empty() ? std::u16string_view() : kShown);
}

std::string StationPresenter::TakeConnection() {
  const std::string shown = ToUtf8(Trimmed(m_view.GetText(kIdStationRecords)));
  if (shown != records::MaskedConnection(m_connection)) m_connection = shown;
  m_view.SetText(kIdStationRecords, FromUtf8(records::MaskedConnection(m_connection)));
  if (m_connection.empty()) return {};
  TakePasswordTyped();  // a view that did not tell of the last change
  return m_password.empty() ? m_connection
                            : records::WithPassword(m_connection, ToUtf8(m_password));
}

void StationPresenter::ShowRecords(const records::ForwarderStatus& status) {
  m_records = status;
  m_view.SetText(kIdStationRecordsStatus, RecordsStatusText(m_texts, status));
  m_view.SetTone(kIdStationRecordsStatus, status.failing() ? Tone::Bad : Tone::Normal);
}

void StationPresenter::OnBrowse() {
  if (RefuseHexFile()) return;
  const std::optional<std::filesystem::path> chosen = m_view.ChooseFile(HexFileKinds(m_texts));
  if (!chosen) return;
  const image::ChipModel placeholder{};
  auto loaded = std::make_unique<station::StationImage>(*chosen, placeholder);
  if (const image::HexError* error = loaded->loadResult().error()) {
    m_image.reset();
    ShowImage();
    m_view.ShowMessage(
        std::u16string(m_texts(MsgId::HexFileFaulty)) + u'\n' + DescribeHexError(m_texts, *error),
        MessageIcon::None);
  } else if (loaded->empty()) {
    m_image.reset();
    ShowImage();
    m_view.ShowMessage(m_texts(MsgId::ImageEmpty), MessageIcon::None);
  } else {
    m_image = std::move(loaded);
    ShowImage();
    std::u16string warnings;
    for (const image::SetWarning& warning : m_image->loadResult().warnings) {
      if (!warnings.empty()) warnings += u'\n';
      warnings += DescribeSetWarning(m_texts, warning);
    }
    if (!warnings.empty()) m_view.ShowMessage(warnings, MessageIcon::None);
  }
  m_view.SetText(kIdStationNotice, u"");
  SetLockedControls();
}

bool StationPresenter::RefuseHexFile() {
  const std::optional<std::u16string> refusal = HexFileRefusal(m_texts, m_options.trust);
  if (refusal) m_view.ShowMessage(*refusal, MessageIcon::Warning);
  return refusal.has_value();
}

void StationPresenter::OnLock() {
  if (m_stopping) return;
  if (locked()) {
    m_asking = true;
    const bool unlock =
        m_view.Ask(m_texts(MsgId::StationUnlockQuestion), m_texts(MsgId::StationUnlockButton),
                   m_texts(MsgId::StationKeepLockedButton));
    m_asking = false;
    if (unlock && locked()) StopStation();
    return;
  }
  if (jobLocked()) {
    // The job's own chip; a job refused before is read again (it may have been replaced).
    Lock(-1);
    return;
  }
  if (RefuseHexFile()) return;
  if (!m_image) {
    m_view.ShowMessage(m_texts(MsgId::ChooseHexFile), MessageIcon::None);
    return;
  }
  int chip = m_view.GetSelection(kIdStationChip);
  if (chip < 0 || ModelName(chip) != m_view.GetText(kIdStationChip)) {
    chip = TypedModelIndex(m_view.GetText(kIdStationChip)).value_or(-1);
  }
  if (chip < 0) {
    m_view.ShowMessage(m_texts(MsgId::ChooseChip), MessageIcon::None);
    m_view.Focus(kIdStationChip, true);
    return;
  }
  m_view.SetSelection(kIdStationChip, chip);
  Lock(chip);
}

void StationPresenter::Lock(int chipIndex) {
  // The image is loaded again for the chosen model: what the units receive is what the file
  // holds now, and the changes after this moment are the ones the station tells of. A job is
  // read and checked again.
  std::unique_ptr<station::StationImage> image;
  if (jobLocked()) {
    station::JobImage loaded = station::LoadJobImage(m_options.job, m_options.trust);
    if (!loaded.image) {
      RefuseJob(loaded);
      m_view.ShowMessage(*m_jobRefusal, MessageIcon::Warning);
      return;
    }
    image = std::move(loaded.image);
    chipIndex = loaded.load.job->chipIndex;
  } else {
    image = std::make_unique<station::StationImage>(m_image->file(),
                                                    *image::ChipModelTable::At(chipIndex));
  }
  if (const image::HexError* error = image->loadResult().error()) {
    m_view.ShowMessage(
        std::u16string(m_texts(MsgId::HexFileFaulty)) + u'\n' + DescribeHexError(m_texts, *error),
        MessageIcon::None);
    return;
  }
  if (image->empty()) {
    m_view.ShowMessage(m_texts(MsgId::ImageEmpty), MessageIcon::None);
    return;
  }

  // One station per PC, none beside a gang download: refused before the log is opened.
  station::LineLockResult line =
      station::LineLock::Take(station::LineRole::Station, m_options.program, m_backend);
  if (!line.taken()) {
    std::u16string words;
    switch (line.refusal) {
      case station::LineRefusal::Station: {
        const station::LineHolder& h = line.holder;
        const std::u16string which =
            h.pid.empty()
                ? std::u16string()
                : m_texts.Format(MsgId::StationLineHolder,
                                 {Printable(h.pid), Printable(h.program), Printable(h.since)});
        words = m_texts.Format(MsgId::StationLineStation, {which});
        break;
      }
      case station::LineRefusal::Gangs:
        words = m_texts(MsgId::StationLineGangs);
        break;
      default:
        words = m_texts.Format(MsgId::StationLineFailed,
                               {Printable(line.where), OsReason(line.osError)});
        break;
    }
    m_view.ShowMessage(words, MessageIcon::Warning);
    return;
  }

  station::LogOpenResult opened = station::OpenUnitLog(m_logPath);
  if (opened.problem == station::LogOpenProblem::NoDataFolder) {
    m_view.ShowMessage(m_texts(MsgId::StationLogNoFolder), MessageIcon::None);
    return;
  }
  if (!opened.log) {
    std::u16string why;
    switch (opened.problem) {
      case station::LogOpenProblem::NotAFile:
        why = m_texts(MsgId::HexNotRegularFile);
        break;
      case station::LogOpenProblem::InUse:
        why = m_texts(MsgId::StationLogInUse);
        break;
      default:
        why = OsReason(opened.osError);
        break;
    }
    m_view.ShowMessage(m_texts.Format(MsgId::StationLogCannotOpen, {PathText(m_logPath), why}),
                       MessageIcon::None);
    return;
  }

  m_line = std::move(line.lock);
  m_image = std::move(image);
  if (jobLocked()) {
    m_jobRefusal.reset();
    m_view.SetSelection(kIdStationChip, chipIndex);
  }
  // With plant records, each record goes on to the plant's table once the log has it; the
  // station never waits for the server.
  const std::string connection = TakeConnection();
  if (connection.empty()) {
    m_log = std::move(opened.log);
  } else {
    records::ForwarderOptions forwarding;
    forwarding.log = m_logPath;
    forwarding.connection = connection;
    auto forwarded = std::make_unique<records::ForwardedLog>(std::move(opened.log), forwarding);
    m_forwarded = forwarded.get();
    m_forwarded->Watch([this](const records::ForwarderStatus& status) {
      m_station.Post([this, status] { ShowRecords(status); });
    });
    ShowRecords(m_forwarded->Status());
    m_log = std::move(forwarded);
  }
  ShowImage();
  // The station takes the programmers plugged in from here, each into the slot it gives it.
  StopWatching();
  for (std::size_t slot = 0; slot < kStationSlotRows; ++slot) ShowSlot(slot, station::SlotView{});
  m_waiting.clear();  // the station tells its own
  m_heldElsewhere.clear();
  ShowWaiting();
  m_view.SetText(kIdStationNotice, u"");
  m_notLogged.clear();
  m_abandon = std::stop_source();
  station::StationOptions run;
  run.ackLimit = m_options.ackLimit;
  run.abandon = m_abandon.get_token();
  run.observer = m_relay.get();
  run.slotCount = kStationSlotRows;
  run.describe = [language = m_options.language](const station::UnitRun& unit) {
    return ToUtf8(FailureWords(Catalogue(language), unit.failure, unit.failedAt));
  };
  m_station.Start([this, run, image = m_image.get(), log = m_log.get(),
                   forwarded = m_forwarded](std::stop_token stop) -> std::function<void()> {
    const station::StationResult result = station::RunStation(m_backend, *image, *log, run, stop);
    // The records of this run get a bounded while to reach the table; a second close ends it.
    std::optional<records::ForwarderStatus> records;
    if (forwarded) records = forwarded->Finish(run.abandon);
    return [this, result, records] { StationEnded(result, records); };
  });
  SetLockedControls();
  m_view.Focus(kIdStationLock, false);
}

void StationPresenter::StopStation() {
  // The lock button is disabled while the station stops: the focus goes where a stray key does
  // nothing (the next control would be the sound's check box, which a Space turns off).
  m_view.Focus(kIdStationFile, false);
  m_stopping = true;
  m_station.RequestStop();
  SetLockedControls();
}

void StationPresenter::StationEnded(const station::StationResult& result,
                                    const std::optional<records::ForwarderStatus>& records) {
  m_stopping = false;
  if (m_forwarded) {
    m_forwarded->Watch({});
    m_forwarded = nullptr;
  }
  // What did not reach the table waits in the log, for the next lock or start.
  if (records) ShowRecords(*records);
  m_log.reset();
  m_line.reset();  // the line is free for the next station
  m_waiting.clear();
  m_heldElsewhere.clear();
  ShowWaiting();
  m_counters = result.counters;
  ShowCounters();
  SetLockedControls();
  if (!m_exitAfterStop) {
    WatchArrivals();
    m_view.Focus(kIdStationFile, false);
  }
  switch (result.end) {
    case station::StationEnd::LogFailed: {
      std::u16string units;
      for (const std::u16string& line : m_notLogged) units += line + u'\n';
      m_view.ShowMessage(m_texts.Format(MsgId::StationLogFailed,
                                        {PathText(m_logPath), OsReason(result.osError), units}),
                         MessageIcon::Warning);
      break;
    }
    case station::StationEnd::NoWatcher:
      m_view.ShowMessage(m_texts(MsgId::StationNoWatcher), MessageIcon::Warning);
      break;
    case station::StationEnd::WaitFailed:
      m_view.ShowMessage(m_texts.Format(MsgId::StationWaitFailed, {OsReason(result.osError)}),
                         MessageIcon::Warning);
      break;
    case station::StationEnd::Stopped:
    case station::StationEnd::UnitLimit:
    case station::StationEnd::OutputFailed:  // the window's observer always shows its units
    case station::StationEnd::RoundsDone:    // the ends of rounds, which the station runs without
    case station::StationEnd::NoneAttached:
    case station::StationEnd::WaitTimedOut:
      break;
  }
  CloseStaleStopQuestion();
  if (m_exitAfterStop) EndRun(2);
}

// --- What the window shows -----------------------------------------------------------------------

std::u16string StationPresenter::Outcome(const station::SlotView& view) const {
  if (view.state == station::SlotState::Loaded)
    return std::u16string(m_texts(MsgId::StationLoaded));
  return m_texts.Format(MsgId::StationFailed, {FailureWords(m_texts, view.failure, view.failedAt)});
}

std::u16string StationPresenter::FailureWords(const Catalogue& texts, Failure failure,
                                              const std::optional<protocol::StepFailure>& at) {
  return WhyWords(texts, failure, at, false);
}

std::u16string StationPresenter::TileFailure(const Catalogue& texts, Failure failure,
                                             const std::optional<protocol::StepFailure>& at) {
  return texts.Format(MsgId::StationFailed, {WhyWords(texts, failure, at, true)});
}

void StationPresenter::ShowImage() {
  if (!m_image) {
    m_view.SetText(kIdStationFile, u"");
    m_view.SetText(kIdStationLength, u"");
    m_view.SetText(kIdStationChecksum, u"");
    return;
  }
  // A job's file by its name, as the unit records name it.
  m_view.SetText(kIdStationFile,
                 PathText(m_image->fromJob() ? m_image->file().filename() : m_image->file()));
  m_view.SetText(kIdStationLength,
                 Decimal(m_image->length()) + u"  (0x" + HexDigits(m_image->length(), 5) + u")");
  m_view.SetText(kIdStationChecksum,
                 Decimal(m_image->crc16()) + u"  (0x" + HexDigits(m_image->crc16(), 4) + u")");
}

void StationPresenter::ShowSlot(std::size_t slot, const station::SlotView& view) {
  if (slot >= kStationSlotRows) return;
  const station::SlotView before = std::exchange(m_slots[slot], view);
  // A unit that failed asks for the sound once, when it fails; not one that the operator stopped.
  if (view.state == station::SlotState::Failed && before.state != station::SlotState::Failed &&
      view.failure != Failure::Cancelled && m_sound) {
    m_view.Beep();
  }

  // A programmer that waits for a slot takes a freed one at once: the unit taken out of it stays
  // told on the tile's second line, with how it ended, while the one after it is in the slot.
  if (view.present && !before.present && before.path != view.path && Ended(before)) {
    m_lastOut[slot] = m_texts.Format(MsgId::StationLastOut, {Serial(before), Outcome(before)});
  } else if (!view.present) {
    m_lastOut[slot].clear();
  }

  const Shade shade = ShadeOf(view);
  for (const SlotPart part :
       {SlotPart::Tile, SlotPart::Number, SlotPart::Programmer, SlotPart::Path, SlotPart::State}) {
    m_view.SetShade(SlotControlId(slot, part), shade);
  }
  const int state = SlotControlId(slot, SlotPart::State);
  const int progress = SlotControlId(slot, SlotPart::Progress);
  if (!view.present) {
    // Nothing plugged in: the slot tells which programmer it held last, if any.
    m_view.SetText(SlotControlId(slot, SlotPart::Programmer), u"");
    m_view.SetText(SlotControlId(slot, SlotPart::Path),
                   view.path.empty() ? std::u16string()
                   : Ended(view)     ? m_texts.Format(MsgId::StationTakenOutEnded,
                                                      {Programmer(view), Outcome(view)})
                                     : m_texts.Format(MsgId::StationTakenOut, {Programmer(view)}));
    m_view.SetText(state, m_texts(MsgId::StationWaiting));
    m_view.SetProgress(progress, 0);
    return;
  }
  m_view.SetText(SlotControlId(slot, SlotPart::Programmer), Serial(view));
  m_view.SetText(SlotControlId(slot, SlotPart::Path), !m_lastOut[slot].empty() ? m_lastOut[slot]
                                                      : view.serial.empty()    ? std::u16string()
                                                                            : FromUtf8(view.path));
  switch (view.state) {
    case station::SlotState::Waiting:
      m_view.SetText(state, m_texts(MsgId::StationPresent));
      m_view.SetProgress(progress, 0);
      return;
    case station::SlotState::Loading: {
      using protocol::SessionStep;
      const protocol::DownloadProgress& d = view.progress.download;
      std::u16string text;
      switch (view.progress.step) {
        case SessionStep::Open:
          text = m_texts(MsgId::StationOpening);
          break;
        case SessionStep::Connect:
          text = m_texts(MsgId::StationConnecting);
          break;
        case SessionStep::Begin:
        case SessionStep::Header:
        case SessionStep::Block:
          text = m_texts.Format(MsgId::StationLoadingBlock,
                                {Decimal(d.blocksDone), Decimal(d.blocksTotal)});
          break;
        case SessionStep::Close:
          text = m_texts(MsgId::StationClosing);
          break;
      }
      m_view.SetText(state, text);
      m_view.SetProgress(progress, d.position);
      return;
    }
    case station::SlotState::Loaded:
      m_view.SetText(state, m_texts(MsgId::StationLoaded));
      m_view.SetProgress(progress, 100);
      return;
    case station::SlotState::Failed:
      m_view.SetText(state, TileFailure(m_texts, view.failure, view.failedAt));
      return;
  }
}

void StationPresenter::WatchArrivals() {
  // Without a watcher the slots show the programmers attached now, and no more until the lock.
  m_watcher = m_backend.watch();
  if (m_watcher) {
    m_view.Watch(m_watcher->waitable(), [this] {
      if (!m_watcher) return;
      m_watcher->takeEvents();  // whatever came or went, the list of those attached tells
      ShowAttached();
    });
  }
  ShowAttached();
}

void StationPresenter::StopWatching() {
  if (!m_watcher) return;
  m_view.Unwatch();
  m_watcher.reset();
}

void StationPresenter::ShowAttached() {
  const std::vector<link::DeviceInfo> attached = m_backend.enumerate();
  const auto isAttached = [&](const std::string& path) {
    return std::any_of(attached.begin(), attached.end(),
                       [&](const link::DeviceInfo& d) { return d.path == path; });
  };
  // A slot keeps its programmer, and its last unit's colour, until that programmer is taken out.
  for (std::size_t slot = 0; slot < kStationSlotRows; ++slot) {
    if (m_slots[slot].present && !isAttached(m_slots[slot].path)) {
      station::SlotView gone = m_slots[slot];
      gone.present = false;
      ShowSlot(slot, gone);
    }
  }
  // Those not shown yet go into the free slots in the order of the list, as the station will
  // take them at the lock: one never used first. Those beyond the slots are named below them.
  m_waiting.clear();
  for (const link::DeviceInfo& device : attached) {
    const auto shown = std::find_if(m_slots.begin(), m_slots.end(), [&](const auto& v) {
      return v.present && v.path == device.path;
    });
    if (shown != m_slots.end()) continue;
    auto free = std::find_if(m_slots.begin(), m_slots.end(),
                             [](const auto& v) { return !v.present && v.path.empty(); });
    if (free == m_slots.end()) {
      free = std::find_if(m_slots.begin(), m_slots.end(), [](const auto& v) { return !v.present; });
    }
    if (free == m_slots.end()) {
      m_waiting.push_back(device);
      continue;
    }
    station::SlotView present;
    present.present = true;
    present.path = device.path;
    present.serial = device.serial;
    ShowSlot(static_cast<std::size_t>(free - m_slots.begin()), present);
  }
  ShowWaiting();
}

void StationPresenter::ShowWaiting() {
  const auto line = [this](MsgId id, const std::vector<link::DeviceInfo>& list) {
    std::u16string names;
    for (const link::DeviceInfo& d : list) {
      if (!names.empty()) names += m_texts(MsgId::StationListSeparator);
      names += Printable(d.serial.empty() ? d.path : d.serial);
    }
    return list.empty() ? std::u16string()
                        : m_texts.Format(id, {Decimal(static_cast<int>(list.size())), names});
  };
  std::u16string text = line(MsgId::StationWaitingForSlot, m_waiting);
  const std::u16string held = line(MsgId::StationHeldElsewhere, m_heldElsewhere);
  if (!text.empty() && !held.empty()) text += u"    ";
  text += held;
  m_view.SetText(kIdStationWaiting, text);
}

void StationPresenter::ShowCounters() {
  // The counts in the largest type, the failures by class on lines of their own beside them, so
  // that every class stays whole however many there are.
  m_view.SetText(kIdStationCounters,
                 m_texts.Format(MsgId::StationCounters,
                                {Decimal(m_counters.loaded), Decimal(m_counters.failed)}));
  std::u16string classes;
  for (const auto& [failure, count] : m_counters.failedBy) {
    if (!classes.empty()) classes += m_texts(MsgId::StationListSeparator);
    classes +=
        m_texts.Format(MsgId::StationClassCount, {m_texts(ClassWords(failure)), Decimal(count)});
  }
  m_view.SetText(kIdStationFailedBy, classes);
}

void StationPresenter::SetLockedControls() {
  const bool isLocked = locked();
  // A job fixes the image and the chip for good.
  m_view.Enable(kIdStationBrowse, !isLocked && !jobLocked());
  m_view.Enable(kIdStationChip, !isLocked && !jobLocked());
  m_view.Enable(kIdStationRecords, !isLocked);
  m_view.Enable(kIdStationPassword, !isLocked);
  // A refused job keeps it usable: pressing it says why again.
  m_view.Enable(kIdStationLock,
                !m_stopping && (isLocked || m_image != nullptr || m_jobRefusal.has_value()));
  m_view.SetText(kIdStationLock, m_texts(m_stopping ? MsgId::StationStoppingButton
                                         : isLocked ? MsgId::StationUnlockButton
                                                    : MsgId::StationLockButton));
}

void StationPresenter::CloseStaleStopQuestion() {
  // The question asked whether to stop the units loading: once none loads (or the station has
  // stopped by itself) its answer would decide nothing, and it goes as if answered to go on.
  if (m_askingStop && (!locked() || !AnyLoading())) m_view.CloseStopQuestion();
}

bool StationPresenter::AnyLoading() const {
  for (const station::SlotView& slot : m_slots) {
    if (slot.state == station::SlotState::Loading) return true;
  }
  return false;
}

void StationPresenter::EndRun(int endCode) {
  if (m_ended) return;
  m_ended = true;
  m_view.EndRun(endCode);
}

}  // namespace tessaline::presenter
