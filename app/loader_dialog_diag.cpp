// Handlers of the hidden diagnostic controls: report history dumps, the terminal text exchange,
// the test pattern, the transfer counters and the bridge baud rate. The dispatch table routes to
// them although their controls are never shown. They do nothing yet.

#include "app/loader_dialog.h"

namespace tessaline::app {

void LoaderDialog::OnTxTextChanged() {}         // terminal input text changed (edit 1002)
void LoaderDialog::OnTransmitImmediately() {}   // check box 1003
void LoaderDialog::OnTransmitTextNow() {}       // button 1004
void LoaderDialog::OnClearReceived() {}         // button 1005
void LoaderDialog::OnClearTransmit() {}         // button 1006
void LoaderDialog::OnTerminalMode() {}          // radio button 1011
void LoaderDialog::OnFileTransferMode() {}      // radio button 1012
void LoaderDialog::OnFindOutputFile() {}        // button 1007
void LoaderDialog::OnClearOutputFileCheck() {}  // check box 1020
void LoaderDialog::OnClearTxCount() {}          // button 1017
void LoaderDialog::OnClearRxCount() {}          // button 1018
void LoaderDialog::OnTestPattern() {}           // button 1028
void LoaderDialog::OnGetBaudrate() {}           // button 1035
void LoaderDialog::OnSetBaudrate() {}           // button 1037
void LoaderDialog::OnInDataRaw() {}             // button 1023
void LoaderDialog::OnInDataParsed() {}          // button 1025
void LoaderDialog::OnOutDataRaw() {}            // button 1026
void LoaderDialog::OnOutDataParsed() {}         // button 1027
void LoaderDialog::OnClearBuffers() {}          // button 1024
void LoaderDialog::OnTimerTick() {}             // window timer (none is started)

}  // namespace tessaline::app
