#include "presenter/diagnostics.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "diag/baud_rate.h"
#include "diag/report_dump.h"
#include "diag/terminal_text.h"
#include "diag/test_pattern.h"
#include "presenter/operator_texts.h"
#include "presenter/text.h"
#include "presenter/window_template.h"

namespace tessaline::presenter {
namespace {

// Clean timer ticks of the process, shared by every window.
std::int32_t refreshTickCount = 0;

struct DiagEntry {
  int id;
  Notification code;
  void (Diagnostics::*handler)();
};

const link::ReportHistory& OutHistoryOf(const link::Programmer* programmer) {
  static const link::ReportHistory kNone;
  return programmer ? programmer->OutReports() : kNone;
}

// The dumps drive the progress bar: range 1 … N, position k after k records.
diag::DumpProgress ProgressOf(View& view) {
  return [&view](std::size_t done, std::size_t total) {
    const auto clamp = [](std::size_t v) {
      return static_cast<int>(std::min<std::size_t>(v, INT_MAX));
    };
    if (done == 0) view.SetProgressRange(kIdProgress, 1, clamp(total));
    view.SetProgress(kIdProgress, clamp(done));
  };
}

}  // namespace

Diagnostics::Bindings Diagnostics::bindings() {
  return {&m_strTxText,         &m_strRxText,       &m_bTransmitImmediately, &m_nTerminalMode,
          &m_nFileTransferMode, &m_nTxCountShown,   &m_nRxCountShown,        &m_strOutputPath,
          &m_bClearOutputFile,  &m_nBytesPerReport, &m_nReportCount,         &m_nBaudRate};
}

void Diagnostics::Initialise() {
  m_strTxPrev.clear();
  m_strTxSent.clear();
  m_bTransmitImmediately = true;
}

void Diagnostics::ClearModeButtons() {
  m_nTerminalMode = 1;
  m_nFileTransferMode = 1;
}

bool Diagnostics::Dispatch(int id, Notification code) {
  static constexpr DiagEntry kTable[] = {
      {kIdTxText, Notification::Changed, &Diagnostics::OnTxTextChanged},
      {kIdTransmitImmediately, Notification::Clicked, &Diagnostics::OnTransmitImmediately},
      {kIdTransmitTextNow, Notification::Clicked, &Diagnostics::OnTransmitTextNow},
      {kIdClearReceived, Notification::Clicked, &Diagnostics::OnClearReceived},
      {kIdClearTransmit, Notification::Clicked, &Diagnostics::OnClearTransmit},
      {kIdTerminalMode, Notification::Clicked, &Diagnostics::OnTerminalMode},
      {kIdFileTransferMode, Notification::Clicked, &Diagnostics::OnFileTransferMode},
      {kIdClearTxCount, Notification::Clicked, &Diagnostics::OnClearTxCount},
      {kIdClearRxCount, Notification::Clicked, &Diagnostics::OnClearRxCount},
      {kIdFindOutputFile, Notification::Clicked, &Diagnostics::OnFindOutputFile},
      {kIdClearOutputFile, Notification::Clicked, &Diagnostics::OnClearOutputFileCheck},
      {kIdInDataRaw, Notification::Clicked, &Diagnostics::OnInDataRaw},
      {kIdClearBuffers, Notification::Clicked, &Diagnostics::OnClearBuffers},
      {kIdInDataParsed, Notification::Clicked, &Diagnostics::OnInDataParsed},
      {kIdOutDataRaw, Notification::Clicked, &Diagnostics::OnOutDataRaw},
      {kIdOutDataParsed, Notification::Clicked, &Diagnostics::OnOutDataParsed},
      {kIdTestPattern, Notification::Clicked, &Diagnostics::OnTestPattern},
      {kIdGetBaudrate, Notification::Clicked, &Diagnostics::OnGetBaudrate},
      {kIdSetBaudrate, Notification::Clicked, &Diagnostics::OnSetBaudrate},
  };
  for (const DiagEntry& entry : kTable) {
    if (entry.id == id && entry.code == code) {
      (this->*entry.handler)();
      return true;
    }
  }
  return false;
}

// --- Report history dumps -----------------------------------------------------------------------

// A dump that cannot be written says which file and why; the histories stay as they are.
void Diagnostics::OnInDataRaw() {
  const diag::DumpError e = diag::WriteRawDump(
      m_inReports, std::filesystem::path(diag::kInRawDumpName), ProgressOf(view_));
  if (!e.ok()) view_.ShowMessage(DescribeDumpError(texts_, e), MessageIcon::None);
}

void Diagnostics::OnOutDataRaw() {
  const diag::DumpError e =
      diag::WriteRawDump(OutHistoryOf(window_.OpenProgrammer()),
                         std::filesystem::path(diag::kOutRawDumpName), ProgressOf(view_));
  if (!e.ok()) view_.ShowMessage(DescribeDumpError(texts_, e), MessageIcon::None);
}

void Diagnostics::OnOutDataParsed() {
  const diag::DumpError e =
      diag::WriteParsedDump(OutHistoryOf(window_.OpenProgrammer()),
                            std::filesystem::path(diag::kOutParsedDumpName), ProgressOf(view_));
  if (!e.ok()) view_.ShowMessage(DescribeDumpError(texts_, e), MessageIcon::None);
}

void Diagnostics::OnClearBuffers() {
  m_inReports.clear();
  if (link::Programmer* programmer = window_.OpenProgrammer()) programmer->ClearOutReports();
}

// Bears the caption of the IN dump; there is no parsed dump of the IN history.
void Diagnostics::OnInDataParsed() {}

// --- Terminal text exchange ---------------------------------------------------------------------

void Diagnostics::TransmitText(std::u16string_view text) {
  link::Programmer* programmer = window_.OpenProgrammer();
  if (!programmer || text.empty()) return;
  diag::TransmitText(
      text, [programmer](std::span<const std::uint8_t> bytes) { programmer->SendPayload(bytes); });
}

// Works on m_strTxText as the last exchange from the controls left it.
void Diagnostics::OnTxTextChanged() {
  if (!m_bTransmitImmediately) return;
  const std::u16string previous = m_strTxPrev;
  const std::u16string current = m_strTxText;
  const std::u16string_view grown = diag::TextToSendOnChange(previous, current);
  m_strTxSent += grown;
  m_strTxPrev = m_strTxText;
  TransmitText(grown);
}

// Follows the member as last exchanged, not the tick the click has just toggled.
void Diagnostics::OnTransmitImmediately() {
  if (m_bTransmitImmediately) {
    window_.EnableControl(kIdTransmitTextNow, false);
  } else {
    m_strTxSent = m_strTxText;
    window_.EnableControl(kIdTransmitTextNow, true);
  }
}

void Diagnostics::OnTransmitTextNow() {
  const std::u16string text = m_strTxText;
  m_strTxSent += text;
  TransmitText(text);
}

void Diagnostics::OnClearReceived() {
  m_strRxText.clear();
  m_strReceived.clear();
  window_.ExchangeData(ExchangeDirection::TowardControls);
}

void Diagnostics::OnClearTransmit() {
  m_strTxText.clear();
  m_strTxPrev.clear();
  m_strTxSent.clear();
  window_.ExchangeData(ExchangeDirection::TowardControls);
}

void Diagnostics::OnTerminalMode() {
  m_nFileTransferMode = 1;
  m_nTerminalMode = 0;
  window_.EnableTerminalGroup(true);
  window_.EnableFileTransferGroup(false);
  window_.ExchangeData(ExchangeDirection::TowardControls);
}

void Diagnostics::OnFileTransferMode() {
  m_nFileTransferMode = 0;
  m_nTerminalMode = 1;
  window_.EnableTerminalGroup(false);
  window_.EnableFileTransferGroup(true);
  window_.ExchangeData(ExchangeDirection::TowardControls);
}

void Diagnostics::OnFindOutputFile() {
  const std::optional<std::filesystem::path> chosen =
      view_.ChooseFile({{std::u16string(texts_(MsgId::AllFileKind)), {u"*"}}});
  if (!chosen) return;
  m_strOutputPath = PathText(*chosen);
  window_.ExchangeData(ExchangeDirection::TowardControls);
}

void Diagnostics::OnClearOutputFileCheck() {
  window_.ExchangeData(ExchangeDirection::FromControls);
}

bool Diagnostics::TakeCountersDirty() {
  link::Programmer* programmer = window_.OpenProgrammer();
  const bool sent = programmer && programmer->TakeCountersDirty();
  const bool dirty = m_bCountersDirty || sent;
  m_bCountersDirty = false;
  return dirty;
}

// A tick refreshes the counters display at once after a report was sent or a counter cleared;
// otherwise only once the process has seen ten clean ticks.
void Diagnostics::OnTimerTick() {
  if (!diag::TickRefreshes(TakeCountersDirty(), refreshTickCount)) return;
  // Nobody asked for this exchange: an edit holding no number is not worth a message box here.
  window_.ExchangeData(ExchangeDirection::FromControls, ExchangeReport::Quiet);
  m_strRxText = diag::InsertLineBreaks(m_strReceived);
  link::Programmer* programmer = window_.OpenProgrammer();
  m_nTxCountShown = programmer ? programmer->TxCount() : 0;
  m_nRxCountShown = programmer ? programmer->RxCount() : 0;
  window_.ExchangeData(ExchangeDirection::TowardControls);
  m_bCountersDirty = false;
}

// --- Test pattern, counters and baud rate -------------------------------------------------------

void Diagnostics::OnClearTxCount() {
  if (link::Programmer* programmer = window_.OpenProgrammer()) programmer->ClearTxCount();
  m_nTxCountShown = 0;
  m_bCountersDirty = true;
}

void Diagnostics::OnClearRxCount() {
  if (link::Programmer* programmer = window_.OpenProgrammer()) programmer->ClearRxCount();
  m_nRxCountShown = 0;
  m_bCountersDirty = true;
}

// Sends m_nReportCount payloads of m_nBytesPerReport counting bytes (at most 64 per payload) with
// no wait for answers: a loopback test of a serial bridge.
void Diagnostics::OnTestPattern() {
  window_.ExchangeData(ExchangeDirection::TowardControls);
  view_.SetProgressRange(kIdProgress, 0, 100);
  view_.SetProgress(kIdProgress, 0);
  link::Programmer* programmer = window_.OpenProgrammer();
  if (!programmer) return;
  const diag::TestPattern pattern(m_nBytesPerReport, m_nReportCount);
  diag::RunTestPattern(
      pattern,
      [programmer](std::span<const std::uint8_t> payload) { programmer->SendPayload(payload); },
      [this](std::uint32_t percent) { view_.SetProgress(kIdProgress, static_cast<int>(percent)); });
}

// A failed query leaves m_nBaudRate as it was.
void Diagnostics::OnGetBaudrate() {
  link::Programmer* programmer = window_.OpenProgrammer();
  if (!programmer) return;
  diag::ControlReport report = diag::BaudQueryRequest();
  if (programmer->GetControlReport(report) != link::HidStatus::Ok) return;
  if (const auto rate = diag::DecodeBaudQuery(report)) m_nBaudRate = *rate;
}

// Sends the rate shown in kIdBaudRate.
void Diagnostics::OnSetBaudrate() {
  window_.ExchangeData(ExchangeDirection::FromControls);
  link::Programmer* programmer = window_.OpenProgrammer();
  if (!programmer) return;
  programmer->SetControlReport(diag::BaudSetReport(m_nBaudRate));
}

}  // namespace tessaline::presenter
