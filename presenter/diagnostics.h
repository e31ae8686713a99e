#pragma once
// The hidden diagnostic controls of the main window: report history dumps, the terminal text
// exchange, the test pattern, the transfer counters and the bridge baud rate. Their controls are
// never shown, but the window routes their notifications here and binds their members in its
// data exchange.
//
// The OUT history and the transfer counters belong to the open programmer: without one, the
// commands that send have nothing to send to and the OUT history reads as empty.

#include <cstdint>
#include <string>

#include "link/report_history.h"
#include "presenter/catalogue.h"
#include "presenter/view.h"
#include "presenter/window_services.h"

namespace tessaline::presenter {

class Diagnostics {
 public:
  Diagnostics(View& view, WindowServices& window, const Catalogue& texts)
      : view_(view), window_(window), texts_(texts) {}

  // The members the window's data exchange binds, in the order of its table.
  struct Bindings {
    std::u16string* txText;
    std::u16string* rxText;
    bool* transmitImmediately;
    std::int32_t* terminalMode;
    std::int32_t* fileTransferMode;
    std::uint32_t* txCountShown;
    std::uint32_t* rxCountShown;
    std::u16string* outputPath;
    bool* clearOutputFile;
    std::uint32_t* bytesPerReport;
    std::uint32_t* reportCount;
    std::uint32_t* baudRate;
  };
  Bindings bindings();

  // The window's initialisation: the terminal texts emptied, immediate transmit on.
  void Initialise();
  // Both mode buttons cleared (the mode group does this whatever its flag).
  void ClearModeButtons();

  // Runs the handler of a hidden control; false when `id` and `code` are not one of them.
  bool Dispatch(int id, Notification code);
  void OnTimerTick();

  // Read-only, for tests.
  std::uint32_t bytesPerReport() const { return m_nBytesPerReport; }
  std::uint32_t reportCount() const { return m_nReportCount; }
  std::uint32_t baudRate() const { return m_nBaudRate; }

 private:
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

  void TransmitText(std::u16string_view text);
  bool TakeCountersDirty();

  View& view_;
  WindowServices& window_;
  const Catalogue& texts_;

  // A counter was cleared since the last refresh; reports sent are the programmer's to tell.
  bool m_bCountersDirty = false;
  std::u16string m_strReceived;
  std::u16string m_strTxText;
  std::u16string m_strRxText;
  std::u16string m_strTxSent;
  std::u16string m_strTxPrev;
  bool m_bTransmitImmediately = false;
  std::int32_t m_nTerminalMode = 0;
  std::int32_t m_nFileTransferMode = 0;
  std::uint32_t m_nTxCountShown = 0;
  std::uint32_t m_nRxCountShown = 0;
  std::u16string m_strOutputPath;
  bool m_bClearOutputFile = false;
  link::ReportHistory m_inReports;  // nothing fills it: the IN dump is always empty
  std::uint32_t m_nBytesPerReport = 0;
  std::uint32_t m_nReportCount = 500;
  std::uint32_t m_nBaudRate = 2400;
};

}  // namespace tessaline::presenter
