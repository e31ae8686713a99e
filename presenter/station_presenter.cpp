#include "presenter/station_presenter.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/printable_text.h"
#include "core/utf8_path.h"
#include "image/chip_model_table.h"
#include "job/job_keys.h"
#include "platform/local_time.h"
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

// The short words for a failure, shared by the slot rows, the unit log and the counters. The three
// failures that come before a programmer is open, none, several or a failed open, get the same
// words.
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
  // Tested before the state, because a slot keeps the state of its last unit after the programmer
  // is taken out. A loaded programmer that is unplugged must turn grey, not stay in the loaded
  // colour.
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

// A label as a message names it: without its mnemonic ("操作员(&O)", "&Operator").
std::u16string Label(std::u16string_view caption) {
  std::u16string text(caption);
  if (const std::size_t at = text.find(u"(&"); at != std::u16string::npos) text.erase(at, 4);
  std::erase(text, u'&');
  return text;
}

// Why an operator name, work order or lot is refused, by the rule every front end uses.
std::optional<std::u16string> MadeByWords(const Catalogue& texts, std::string_view value) {
  switch (station::CheckMadeByText(value)) {
    case station::MadeByFault::None:
      return std::nullopt;
    case station::MadeByFault::TooLong:
      return texts.Format(MsgId::StationMadeByTooLong,
                          {Decimal(static_cast<int>(station::kMadeByMaxLength))});
    case station::MadeByFault::OuterSpace:
      return std::u16string(texts(MsgId::StationMadeByOuterSpace));
    case station::MadeByFault::NotUtf8:
    case station::MadeByFault::Control:
      break;
  }
  return std::u16string(texts(MsgId::StationMadeByControl));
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
      m_pin(m_options.pin),
      m_trust(m_options.trust),
      m_settingsOpen(!m_pin.set()),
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
  ShowLogLine();
  m_view.SetCheck(kIdStationSound, m_sound);
  m_connection = m_options.records;
  m_view.SetText(kIdStationRecords, FromUtf8(records::MaskedConnection(m_connection)));
  m_view.SetText(kIdStationProduct, FromUtf8(m_options.product));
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
  // The forwarder's and the released job's news stop before anything they reach goes.
  if (m_forwarded) m_forwarded->Watch({});
  if (m_release) m_release->WatchStatus({});
  // No last waits, for the units' close commands nor for the records.
  m_abandon.request_stop();
  // A question to the plant's database in flight ends at once, or at its login's limit.
  m_ask.Close();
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
  if (id == kIdStationProduct && code == Notification::Changed) {
    SetLockedControls();  // a product is an image to lock
    return;
  }
  if (code == Notification::Entered) {
    OnEnter(id);
    return;
  }
  if (code != Notification::Clicked) return;
  switch (id) {
    case kIdStationBrowse:
      if (!locked() && !jobLocked()) OnBrowse();
      return;
    case kIdStationLock:
      if (m_askingPlant) {
        CancelAsk();
        return;
      }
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
  if (m_ended || m_asking || m_askingPlant) return;
  switch (command & 0xFFF0u) {
    case kIdmAboutBox:
      m_view.ShowAbout();
      return;
    // The settings change only while unlocked.
    case kIdmStationSettings:
      if (!locked()) OnOpenSettings();
      return;
    case kIdmStationPin:
      if (!locked()) OnSetPin();
      return;
    case kIdmStationTrust:
      if (!locked()) OnChooseTrust();
      return;
    default:
      return;
  }
}

void StationPresenter::OnEscape() {
  // A stray Escape must not end a running station, nor one that is being locked.
  if (!locked() && !m_askingPlant) EndRun(2);
}

void StationPresenter::OnCloseBox() { OnExit(); }

void StationPresenter::OnEndSession() {
  if (m_ended) return;
  // No question: the units in flight are cancelled and recorded, and the window ends once the
  // station has stopped (StationEnded).
  const bool again = std::exchange(m_endingSession, true);
  m_exitAfterStop = true;
  if (m_askingPlant) CancelAsk();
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
  if (m_askingPlant) CancelAsk();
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
  if (m_pin.set()) {
    // Ending a locked station unlocks it as surely as Unlock does.
    if (!SupervisorAllows(AnyLoading() ? m_texts(MsgId::StationStopQuestion) : u"") || !locked() ||
        m_stopping) {
      return;
    }
  } else if (AnyLoading()) {
    m_asking = m_askingStop = true;
    const bool stop = m_view.AskToStop(m_texts(MsgId::StationStopQuestion));
    m_asking = m_askingStop = false;
    if (!stop || !locked()) return;
  }
  m_exitAfterStop = true;
  StopStation();
}

// --- Who makes the units, the supervisor's PIN and the settings
// -----------------------------------

void StationPresenter::OnEnter(int id) {
  // A barcode scanner types as a keyboard and ends with Enter: each field hands on to the next,
  // its text selected, so that a scan typed again replaces it. The last one only says whether
  // the three are taken; Enter never locks, unlocks nor ends the window.
  switch (id) {
    case kIdStationOperator:
      m_view.Focus(kIdStationWorkOrder, true);
      return;
    case kIdStationWorkOrder:
      m_view.Focus(kIdStationLot, true);
      return;
    case kIdStationLot: {
      const auto madeBy = TakeMadeBy();
      if (const auto* refused = std::get_if<MadeByRefusal>(&madeBy)) {
        m_view.ShowMessage(refused->words, MessageIcon::None);
        m_view.Focus(refused->id, true);
        return;
      }
      m_view.Focus(kIdStationLot, true);
      return;
    }
    default:
      return;
  }
}

std::variant<StationPresenter::MadeByFields, StationPresenter::MadeByRefusal>
StationPresenter::TakeMadeBy() const {
  MadeByFields fields;
  const struct {
    int id;
    MsgId label;
    std::string* value;
  } each[] = {{kIdStationOperator, MsgId::StationOperatorLabel, &fields.operatorName},
              {kIdStationWorkOrder, MsgId::StationWorkOrderLabel, &fields.workOrder},
              {kIdStationLot, MsgId::StationLotLabel, &fields.lot}};
  for (const auto& field : each) {
    *field.value = ToUtf8(Trimmed(m_view.GetText(field.id)));
    if (const std::optional<std::u16string> why = MadeByWords(m_texts, *field.value)) {
      return MadeByRefusal{field.id, m_texts.Format(MsgId::StationMadeByRefused,
                                                    {Label(m_texts(field.label)), *why})};
    }
  }
  return fields;
}

bool StationPresenter::SupervisorAllows(std::u16string_view question) {
  if (!m_pin.set()) return true;
  if (m_pin.damaged()) {
    m_view.ShowMessage(m_texts(MsgId::StationPinDamaged), MessageIcon::Warning);
    return false;
  }
  // During a pause after wrong PINs nothing is asked (and nothing counted).
  const auto now = SupervisorPin::Clock::now();
  if (const std::chrono::seconds wait = m_pin.PauseLeft(now); wait.count() > 0) {
    m_view.ShowMessage(
        m_texts.Format(MsgId::StationPinPaused, {Decimal(static_cast<int>(m_pin.wrongInARow())),
                                                 Decimal(static_cast<int>(wait.count()))}),
        MessageIcon::Warning);
    return false;
  }
  std::u16string text(question);
  if (!text.empty()) text += u"\n\n";
  text += m_texts(MsgId::StationPinAsk);
  m_asking = true;
  std::optional<std::u16string> typed =
      m_view.AskSecret(text, m_texts(MsgId::StationPinOk), m_texts(MsgId::StationPinCancel));
  m_asking = false;
  if (!typed) return false;
  const PinTry tried = m_pin.Try(*typed, SupervisorPin::Clock::now());
  std::fill(typed->begin(), typed->end(), u'\0');
  switch (tried.outcome) {
    case PinOutcome::Right:
      return true;
    case PinOutcome::Wrong:
      m_view.ShowMessage(
          m_texts.Format(MsgId::StationPinWrong, {Decimal(static_cast<int>(tried.wrongInARow))}),
          MessageIcon::Warning);
      return false;
    case PinOutcome::Paused:
      m_view.ShowMessage(
          m_texts.Format(MsgId::StationPinPaused, {Decimal(static_cast<int>(tried.wrongInARow)),
                                                   Decimal(static_cast<int>(tried.wait.count()))}),
          MessageIcon::Warning);
      return false;
    case PinOutcome::Damaged:
      m_view.ShowMessage(m_texts(MsgId::StationPinDamaged), MessageIcon::Warning);
      return false;
  }
  return false;
}

void StationPresenter::OnOpenSettings() {
  if (m_settingsOpen || !SupervisorAllows(u"")) return;
  m_settingsOpen = true;
  SetLockedControls();
  m_view.Focus(kIdStationRecords, true);
}

void StationPresenter::OnSetPin() {
  // Guarded as the other settings are: a PIN kept is given first.
  if (!m_settingsOpen) OnOpenSettings();
  if (!m_settingsOpen) return;
  const auto ask = [this](MsgId question) {
    m_asking = true;
    std::optional<std::u16string> typed = m_view.AskSecret(
        m_texts(question), m_texts(MsgId::StationPinOk), m_texts(MsgId::StationPinCancel));
    m_asking = false;
    return typed;
  };
  std::optional<std::u16string> first = ask(MsgId::StationPinNew);
  if (!first) return;
  if (!first->empty() && first->size() < SupervisorPin::kMinLength) {
    m_view.ShowMessage(m_texts.Format(MsgId::StationPinTooShort,
                                      {Decimal(static_cast<int>(SupervisorPin::kMinLength))}),
                       MessageIcon::None);
    return;
  }
  std::optional<std::u16string> again = ask(MsgId::StationPinAgain);
  const bool same = again && *again == *first;
  const bool removing = first->empty();
  bool made = false;
  if (same) made = m_pin.Replace(*first);
  std::fill(first->begin(), first->end(), u'\0');
  if (again) std::fill(again->begin(), again->end(), u'\0');
  if (!again) return;
  if (!same) {
    m_view.ShowMessage(m_texts(MsgId::StationPinMismatch), MessageIcon::None);
  } else if (!made) {
    m_view.ShowMessage(m_texts(MsgId::StationPinCannotMake), MessageIcon::Warning);
  } else {
    m_view.ShowMessage(m_texts(removing ? MsgId::StationPinRemoved : MsgId::StationPinSet),
                       MessageIcon::None);
  }
}

void StationPresenter::OnChooseTrust() {
  if (!m_settingsOpen) OnOpenSettings();
  if (!m_settingsOpen) return;
  const std::optional<std::filesystem::path> chosen =
      m_view.ChooseFile({{std::u16string(m_texts(MsgId::StationTrustKind)), {u"*.pem", u"*.pub"}},
                         {std::u16string(m_texts(MsgId::AllFileKind)), {u"*"}}});
  if (chosen) {
    m_trust = *chosen;
  } else if (!m_trust.empty()) {
    // Cancelled with one set: it may be given up.
    m_asking = true;
    const bool remove = m_view.Ask(m_texts.Format(MsgId::StationTrustRemove, {PathText(m_trust)}),
                                   m_texts(MsgId::StationTrustRemoveButton),
                                   m_texts(MsgId::StationTrustKeepButton));
    m_asking = false;
    if (!remove) return;
    m_trust.clear();
  } else {
    return;
  }
  ShowLogLine();
  // The job as the new trust file takes it (it is read again at the lock too).
  if (jobLocked()) {
    m_jobRefusal.reset();
    m_view.SetText(kIdStationNotice, u"");
    LoadJob();
    ShowImage();
    SetLockedControls();
  }
}

void StationPresenter::ShowLogLine() {
  std::u16string text = m_texts.Format(MsgId::StationLog, {PathText(m_logPath)});
  if (!m_trust.empty()) {
    text += u"    " + m_texts.Format(MsgId::StationTrustShown, {PathText(m_trust)});
  }
  m_view.SetText(kIdStationLog, text);
}

std::u16string StationPresenter::ReleaseStartWords(const records::ReleaseStart& started,
                                                   const std::string& product) const {
  const records::ReleaseStatus& s = started.status;
  const std::u16string name = Printable(product);
  const std::u16string reason =
      Printable(s.sqlState.empty() ? s.reason : s.reason + ", SQLSTATE " + s.sqlState);
  switch (started.problem) {
    case records::ReleaseStartProblem::None:
      return {};
    case records::ReleaseStartProblem::Unreachable:
      return m_texts.Format(MsgId::StationReleaseUnreachable, {name, reason});
    case records::ReleaseStartProblem::NoneReleased:
      return m_texts.Format(MsgId::StationReleaseNone, {name});
    case records::ReleaseStartProblem::Refused:
      return m_texts.Format(
          MsgId::StationReleaseRefused,
          {name, s.hashMismatch
                     ? std::u16string(m_texts(MsgId::JobShortAltered))
                     : DescribeJobRefusal(m_texts, PathFromUtf8(s.jobName), s.refusal, m_trust)});
    case records::ReleaseStartProblem::KeptRefused:
      return m_texts.Format(
          MsgId::StationReleaseKeptRefused,
          {name, reason,
           DescribeJobRefusal(m_texts, records::ReleasedJobSource::KeptJobPath(m_logPath),
                              started.keptRefusal, m_trust)});
  }
  return {};
}

void StationPresenter::ShowRelease(const records::ReleaseStatus& s) {
  if (!m_release) return;
  const std::u16string name = Printable(s.product);
  std::u16string text;
  bool bad = true;
  switch (s.state) {
    case records::ReleaseState::Released:
      text = m_texts.Format(MsgId::StationReleaseNow, {name, Printable(s.jobName)});
      bad = false;
      break;
    case records::ReleaseState::NoJob:
      text = m_texts.Format(MsgId::StationReleaseRetired, {name});
      break;
    case records::ReleaseState::Refused:
      text = m_texts.Format(
          MsgId::StationReleaseRefused,
          {name, s.hashMismatch
                     ? std::u16string(m_texts(MsgId::JobShortAltered))
                     : DescribeJobRefusal(m_texts, PathFromUtf8(s.jobName), s.refusal, m_trust)});
      break;
  }
  if (!s.reachable && s.unreachableSince) {
    text = m_texts.Format(MsgId::StationReleaseAway,
                          {text, FromUtf8(station::LocalTimeText(*s.unreachableSince))});
    bad = true;
  }
  m_view.SetText(kIdStationNotice, text);
  m_view.SetTone(kIdStationNotice, bad ? Tone::Bad : Tone::Normal);
}

std::string StationPresenter::productSetting() const {
  return ToUtf8(Trimmed(m_view.GetText(kIdStationProduct)));
}

// --- Browse, the job and lock ------------------------------------------------------------------

void StationPresenter::LoadJob() {
  station::JobImage loaded = station::LoadJobImage(m_options.job, m_trust);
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
  m_jobRefusal = DescribeJobImageRefusal(m_texts, m_options.job, m_trust, refused);
  m_jobFailure = refused.failure();
  m_image.reset();
  ShowImage();
  m_view.SetSelection(kIdStationChip, -1);
  // The notice has a line of the window: what happened, in short; the message says it whole.
  m_view.SetText(kIdStationNotice,
                 JobImageRefusalNotice(m_texts, m_options.job, m_options.trust, refused));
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
  const std::optional<std::u16string> refusal = HexFileRefusal(m_texts, m_trust);
  if (refusal) m_view.ShowMessage(*refusal, MessageIcon::Warning);
  return refusal.has_value();
}

void StationPresenter::OnLock() {
  // One question to the plant's database at a time: a cancelled one ends first.
  if (m_stopping || m_ask.running()) return;
  if (locked() && m_pin.set()) {
    // The PIN's box asks the question too.
    if (SupervisorAllows(m_texts(MsgId::StationUnlockQuestion)) && locked() && !m_stopping) {
      StopStation();
    }
    return;
  }
  if (locked()) {
    m_asking = true;
    const bool unlock =
        m_view.Ask(m_texts(MsgId::StationUnlockQuestion), m_texts(MsgId::StationUnlockButton),
                   m_texts(MsgId::StationKeepLockedButton));
    m_asking = false;
    if (unlock && locked()) StopStation();
    return;
  }
  if (jobLocked() || !productSetting().empty()) {
    // The job's own chip; a job refused before is read again (it may have been replaced). A
    // product's job comes from the plant's database.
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
  // Who makes the units, as their records will say.
  auto madeBy = TakeMadeBy();
  if (const auto* refused = std::get_if<MadeByRefusal>(&madeBy)) {
    m_view.ShowMessage(refused->words, MessageIcon::None);
    m_view.Focus(refused->id, true);
    return;
  }
  // The image is loaded again for the chosen model: what the units receive is what the file
  // holds now, and the changes after this moment are the ones the station tells of. A job is
  // read and checked again.
  Locking locking;
  locking.madeBy = std::get<MadeByFields>(std::move(madeBy));
  const std::string product = jobLocked() ? std::string() : productSetting();
  if (!product.empty()) {
    // The product's released job, asked for once here (within the statements' short limits),
    // then before units and every few seconds by the source.
    const std::string shown = ToUtf8(Trimmed(m_view.GetText(kIdStationRecords)));
    const std::string connection =
        shown != records::MaskedConnection(m_connection) ? shown : m_connection;
    if (connection.empty()) {
      m_view.ShowMessage(m_texts.Format(MsgId::StationProductNeedsRecords, {Printable(product)}),
                         MessageIcon::Warning);
      return;
    }
    records::ReleasedJobOptions plant;
    if (!m_trust.empty()) {
      // Read once: every release of the run is checked against the keys of the lock.
      job::TrustFileResult trust = job::LoadTrustFile(m_trust);
      if (!trust.ok()) {
        m_view.ShowMessage(DescribeTrustFileRefusal(m_texts, m_trust, trust), MessageIcon::Warning);
        return;
      }
      plant.trust = std::make_shared<const job::TrustedKeys>(std::move(*trust.keys));
    }
    plant.connection =
        m_password.empty() ? connection : records::WithPassword(connection, ToUtf8(m_password));
    plant.product = product;
    plant.kept = records::ReleasedJobSource::KeptJobPath(m_logPath);
    AskPlant(std::move(locking.madeBy), std::move(plant));
    return;
  }
  if (jobLocked()) {
    station::JobImage loaded = station::LoadJobImage(m_options.job, m_trust);
    if (!loaded.image) {
      RefuseJob(loaded);
      m_view.ShowMessage(*m_jobRefusal, MessageIcon::Warning);
      return;
    }
    locking.image = std::move(loaded.image);
    locking.chipIndex = loaded.load.job->chipIndex;
  } else {
    locking.image = std::make_unique<station::StationImage>(m_image->file(),
                                                            *image::ChipModelTable::At(chipIndex));
    locking.chipIndex = chipIndex;
  }
  if (const image::HexError* error = locking.image->loadResult().error()) {
    m_view.ShowMessage(
        std::u16string(m_texts(MsgId::HexFileFaulty)) + u'\n' + DescribeHexError(m_texts, *error),
        MessageIcon::None);
    return;
  }
  if (locking.image->empty()) {
    m_view.ShowMessage(m_texts(MsgId::ImageEmpty), MessageIcon::None);
    return;
  }
  StartStation(std::move(locking));
}

void StationPresenter::AskPlant(MadeByFields madeBy, records::ReleasedJobOptions plant) {
  // A server that went away holds the login and the statement up to their limits: the window
  // draws and takes Unlock and Exit meanwhile, and says what it waits for.
  const std::string product = plant.product;
  m_askingPlant = true;
  m_view.SetText(kIdStationNotice,
                 m_texts.Format(MsgId::StationReleaseAsking, {Printable(product)}));
  m_view.SetTone(kIdStationNotice, Tone::Normal);
  SetLockedControls();
  m_ask.Start([this, madeBy = std::move(madeBy), product,
               plant = std::move(plant)](std::stop_token stop) mutable -> std::function<void()> {
    auto started = std::make_shared<records::ReleaseStart>(
        records::ReleasedJobSource::Start(std::move(plant), stop));
    return [this, madeBy, product, started] {
      MadeByFields fields = madeBy;
      ReleaseAnswered(std::move(fields), product, *started);
    };
  });
}

void StationPresenter::ReleaseAnswered(MadeByFields madeBy, const std::string& product,
                                       records::ReleaseStart& started) {
  if (!m_askingPlant) {
    // Given up: its answer goes with this call (the source, if any, stops here), and Lock may
    // be pressed again.
    SetLockedControls();
    return;
  }
  m_askingPlant = false;
  m_view.SetText(kIdStationNotice, u"");
  SetLockedControls();
  if (!started.source) {
    m_view.ShowMessage(ReleaseStartWords(started, product), MessageIcon::Warning);
    return;
  }
  Locking locking;
  locking.madeBy = std::move(madeBy);
  locking.release = std::move(started.source);
  locking.released = std::move(started.image);
  StartStation(std::move(locking));
}

void StationPresenter::CancelAsk() {
  m_askingPlant = false;
  m_ask.RequestStop();
  m_view.SetText(kIdStationNotice, u"");
  // Lock waits, disabled, until the question has ended: the focus where a stray key does nothing.
  m_view.Focus(kIdStationFile, false);
  SetLockedControls();
}

void StationPresenter::StartStation(Locking locking) {
  int chipIndex = locking.chipIndex;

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
  if (locking.release) {
    m_release = std::move(locking.release);
    m_released = std::move(locking.released);
  } else {
    m_image = std::move(locking.image);
  }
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
  // The settings close again with the lock, and need the PIN to open once more.
  m_settingsOpen = !m_pin.set();
  m_abandon = std::stop_source();
  station::StationOptions run;
  run.ackLimit = m_options.ackLimit;
  run.abandon = m_abandon.get_token();
  run.observer = m_relay.get();
  run.slotCount = kStationSlotRows;
  const MadeByFields& fields = locking.madeBy;
  run.madeBy = {fields.operatorName, fields.workOrder, fields.lot};
  run.describe = [language = m_options.language](const station::UnitRun& unit) {
    return ToUtf8(FailureWords(Catalogue(language), unit.failure, unit.failedAt));
  };
  if (m_release) {
    m_release->WatchStatus([this](const records::ReleaseStatus& status) {
      m_station.Post([this, status] { ShowRelease(status); });
    });
  }
  m_station.Start([this, run, image = m_image.get(), release = m_release.get(), log = m_log.get(),
                   forwarded = m_forwarded](std::stop_token stop) -> std::function<void()> {
    const station::StationResult result =
        release ? station::RunStation(m_backend, *release, *log, run, stop)
                : station::RunStation(m_backend, *image, *log, run, stop);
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
  if (m_release) {
    m_release->WatchStatus({});
    m_release.reset();  // its last row written as it goes
    m_released.reset();
    ShowImage();
  }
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
  if (m_released) {
    const station::StationImage& image = *m_released;
    m_view.SetText(kIdStationFile, PathText(image.file().filename()));
    m_view.SetText(kIdStationLength,
                   Decimal(image.length()) + u"  (0x" + HexDigits(image.length(), 5) + u")");
    m_view.SetText(kIdStationChecksum,
                   Decimal(image.crc16()) + u"  (0x" + HexDigits(image.crc16(), 4) + u")");
    return;
  }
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
  // The watcher exists before ShowAttached reads the list. A programmer that arrives between the
  // two is then in the list or raises an event; the other order could miss it.
  if (m_watcher) {
    m_view.Watch(m_watcher->waitable(), [this] {
      if (!m_watcher) return;
      m_watcher->takeEvents();  // whatever came or went, the list of those attached tells
      ShowAttached();
    });
  }
  ShowAttached();
}

// Does nothing when no watcher is held, so the destructor can call it in either state. Unwatch
// comes first, because the view waits on an object that belongs to the watcher.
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
  // While the plant's database is asked, what the lock took stays as it was taken.
  const bool fixed = isLocked || m_askingPlant;
  // A job fixes the image and the chip for good.
  m_view.Enable(kIdStationBrowse, !fixed && !jobLocked());
  m_view.Enable(kIdStationChip, !fixed && !jobLocked());
  // Who makes the units stays shown, as normal text to be read, while locked.
  for (const int id : {kIdStationOperator, kIdStationWorkOrder, kIdStationLot}) {
    m_view.SetReadOnly(id, fixed);
  }
  // The settings: open before the lock, unless a PIN guards them.
  const bool open = settingsOpen() && !m_askingPlant;
  for (const int id : {kIdStationRecords, kIdStationPassword, kIdStationProduct}) {
    m_view.Enable(id, open);
  }
  // A refused job keeps it usable: pressing it says why again. While asking it gives the
  // question up; a question given up that has not ended yet holds it.
  m_view.Enable(kIdStationLock, !m_stopping && (m_askingPlant || !m_ask.running()) &&
                                    (fixed || m_image != nullptr || m_jobRefusal.has_value() ||
                                     (!jobLocked() && !productSetting().empty())));
  m_view.SetText(kIdStationLock, m_texts(m_stopping ? MsgId::StationStoppingButton
                                         : fixed    ? MsgId::StationUnlockButton
                                                    : MsgId::StationLockButton));
}

void StationPresenter::CloseStaleStopQuestion() {
  // The question asked whether to stop the units loading: once none loads (or the station has
  // stopped by itself) its answer would decide nothing, and it goes as if answered to go on.
  if (m_askingStop && (!locked() || !AnyLoading())) m_view.CloseStopQuestion();
}

// Goes by what the slots show, which can trail the station by the calls still waiting on the UI
// thread.
bool StationPresenter::AnyLoading() const {
  for (const station::SlotView& slot : m_slots) {
    if (slot.state == station::SlotState::Loading) return true;
  }
  return false;
}

// Escape, exit and the station's end can each lead here; the view is told once, and further clicks
// are ignored from then on.
void StationPresenter::EndRun(int endCode) {
  if (m_ended) return;
  m_ended = true;
  m_view.EndRun(endCode);
}

}  // namespace tessaline::presenter
