// Handlers of the hidden diagnostic controls: report history dumps, the terminal text exchange,
// the test pattern, the transfer counters and the bridge baud rate. The dispatch table routes to
// them although their controls are never shown.
//
// The OUT history and the transfer counters belong to the open programmer: without one, the
// commands that send have nothing to send to and the OUT history reads as empty.

#include <QProgressBar>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>

#include "app/dialog_template.h"
#include "app/loader_dialog.h"
#include "app/operator_prompts.h"
#include "diag/baud_rate.h"
#include "diag/report_dump.h"
#include "diag/terminal_text.h"
#include "diag/test_pattern.h"

namespace tessaline::app {
namespace {

// Clean timer ticks of the process, shared by every window.
std::int32_t refreshTickCount = 0;

std::u16string ToU16(const QString& s) { return s.toStdU16String(); }

// "写入文件“/home/op/OUT_ReportOutput.txt”时出错：No space left on device"
QString DescribeDumpError(const diag::DumpError& e) {
  std::error_code ignored;
  std::filesystem::path shown = std::filesystem::absolute(e.file, ignored);
  if (shown.empty()) shown = e.file;
  return QStringLiteral("写入文件“%1”时出错：%2")
      .arg(QString::fromStdU16String(shown.u16string()),
           QString::fromStdString(e.reason.message()));
}

}  // namespace

// --- Report history dumps -------------------------------------------------------------------

namespace {

const link::ReportHistory& OutHistoryOf(const std::unique_ptr<link::Programmer>& programmer) {
  static const link::ReportHistory kNone;
  return programmer ? programmer->OutReports() : kNone;
}

// The dumps drive the progress bar: range 1 … N, position k after k records.
diag::DumpProgress ProgressOf(QProgressBar* bar) {
  return [bar](std::size_t done, std::size_t total) {
    if (bar == nullptr) return;
    const auto clamp = [](std::size_t v) {
      return static_cast<int>(std::min<std::size_t>(v, INT_MAX));
    };
    if (done == 0) bar->setRange(1, clamp(total));
    bar->setValue(clamp(done));
  };
}

}  // namespace

// A dump that cannot be written says which file and why; the histories stay as they are.
void LoaderDialog::OnInDataRaw() {
  const diag::DumpError e = diag::WriteRawDump(
      m_inReports, std::filesystem::path(diag::kInRawDumpName), ProgressOf(m_progress));
  if (!e.ok()) ShowMessage(DescribeDumpError(e));
}

void LoaderDialog::OnOutDataRaw() {
  const diag::DumpError e =
      diag::WriteRawDump(OutHistoryOf(m_programmer), std::filesystem::path(diag::kOutRawDumpName),
                         ProgressOf(m_progress));
  if (!e.ok()) ShowMessage(DescribeDumpError(e));
}

void LoaderDialog::OnOutDataParsed() {
  const diag::DumpError e = diag::WriteParsedDump(OutHistoryOf(m_programmer),
                                                  std::filesystem::path(diag::kOutParsedDumpName),
                                                  ProgressOf(m_progress));
  if (!e.ok()) ShowMessage(DescribeDumpError(e));
}

void LoaderDialog::OnClearBuffers() {
  m_inReports.clear();
  if (m_programmer) m_programmer->ClearOutReports();
}

// Bears the caption of the IN dump; there is no parsed dump of the IN history.
void LoaderDialog::OnInDataParsed() {}

// --- Terminal text exchange -------------------------------------------------------------------

void LoaderDialog::TransmitText(std::u16string_view text) {
  if (!m_programmer || text.empty()) return;
  diag::TransmitText(
      text, [this](std::span<const std::uint8_t> bytes) { m_programmer->SendPayload(bytes); });
}

// Works on m_strTxText as the last exchange from the controls left it.
void LoaderDialog::OnTxTextChanged() {
  if (m_bTransmitImmediately == 0) return;
  const std::u16string current = ToU16(m_strTxText);
  const std::u16string previous = ToU16(m_strTxPrev);
  const std::u16string_view grown = diag::TextToSendOnChange(previous, current);
  if (!grown.empty()) m_strTxSent += QString::fromStdU16String(std::u16string(grown));
  m_strTxPrev = m_strTxText;
  TransmitText(grown);
}

// Follows the member as last exchanged, not the tick the click has just toggled.
void LoaderDialog::OnTransmitImmediately() {
  if (m_bTransmitImmediately != 0) {
    EnableControl(kIdTransmitTextNow, false);
  } else {
    m_strTxSent = m_strTxText;
    EnableControl(kIdTransmitTextNow, true);
  }
}

void LoaderDialog::OnTransmitTextNow() {
  const QString text = m_strTxText;
  m_strTxSent += text;
  TransmitText(ToU16(text));
}

void LoaderDialog::OnClearReceived() {
  m_strRxText.clear();
  m_strReceived.clear();
  ExchangeData(ExchangeDirection::TowardControls);
}

void LoaderDialog::OnClearTransmit() {
  m_strTxText.clear();
  m_strTxPrev.clear();
  m_strTxSent.clear();
  ExchangeData(ExchangeDirection::TowardControls);
}

void LoaderDialog::OnTerminalMode() {
  m_nFileTransferMode = 1;
  m_nTerminalMode = 0;
  EnableTerminalGroup(true);
  EnableFileTransferGroup(false);
  ExchangeData(ExchangeDirection::TowardControls);
}

void LoaderDialog::OnFileTransferMode() {
  m_nFileTransferMode = 0;
  m_nTerminalMode = 1;
  EnableTerminalGroup(false);
  EnableFileTransferGroup(true);
  ExchangeData(ExchangeDirection::TowardControls);
}

void LoaderDialog::OnFindOutputFile() {
  const std::optional<QString> chosen = m_prompts.OpenFile(this);
  if (!chosen) return;
  m_strOutputPath = *chosen;
  ExchangeData(ExchangeDirection::TowardControls);
}

void LoaderDialog::OnClearOutputFileCheck() { ExchangeData(ExchangeDirection::FromControls); }

bool LoaderDialog::TakeCountersDirty() {
  const bool sent = m_programmer && m_programmer->TakeCountersDirty();
  const bool dirty = m_bCountersDirty || sent;
  m_bCountersDirty = false;
  return dirty;
}

// A tick refreshes the counters display at once after a report was sent or a counter cleared;
// otherwise only once the process has seen ten clean ticks.
void LoaderDialog::OnTimerTick() {
  if (!diag::TickRefreshes(TakeCountersDirty(), refreshTickCount)) return;
  // Nobody asked for this exchange: an edit holding no number is not worth a message box here.
  ExchangeData(ExchangeDirection::FromControls, ExchangeReport::Quiet);
  m_strRxText = QString::fromStdU16String(diag::InsertLineBreaks(ToU16(m_strReceived)));
  m_nTxCountShown = m_programmer ? m_programmer->TxCount() : 0;
  m_nRxCountShown = m_programmer ? m_programmer->RxCount() : 0;
  ExchangeData(ExchangeDirection::TowardControls);
  m_bCountersDirty = false;
}

// --- Test pattern, counters and baud rate ------------------------------------------------------

void LoaderDialog::OnClearTxCount() {
  if (m_programmer) m_programmer->ClearTxCount();
  m_nTxCountShown = 0;
  m_bCountersDirty = true;
}

void LoaderDialog::OnClearRxCount() {
  if (m_programmer) m_programmer->ClearRxCount();
  m_nRxCountShown = 0;
  m_bCountersDirty = true;
}

// Sends m_nReportCount payloads of m_nBytesPerReport counting bytes (at most 64 per payload) with
// no wait for answers: a loopback test of a serial bridge.
void LoaderDialog::OnTestPattern() {
  ExchangeData(ExchangeDirection::TowardControls);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  if (!m_programmer) return;
  const diag::TestPattern pattern(m_nBytesPerReport, m_nReportCount);
  diag::RunTestPattern(
      pattern,
      [this](std::span<const std::uint8_t> payload) { m_programmer->SendPayload(payload); },
      [this](std::uint32_t percent) { m_progress->setValue(static_cast<int>(percent)); });
}

// A failed query leaves m_nBaudRate as it was.
void LoaderDialog::OnGetBaudrate() {
  if (!m_programmer) return;
  diag::ControlReport report = diag::BaudQueryRequest();
  if (m_programmer->GetControlReport(report) != link::HidStatus::Ok) return;
  if (const auto rate = diag::DecodeBaudQuery(report)) m_nBaudRate = *rate;
}

// Sends the rate shown in edit 1036.
void LoaderDialog::OnSetBaudrate() {
  ExchangeData(ExchangeDirection::FromControls);
  if (!m_programmer) return;
  m_programmer->SetControlReport(diag::BaudSetReport(m_nBaudRate));
}

}  // namespace tessaline::app
