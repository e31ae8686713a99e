/*
 * Holds two dialog layouts as compile-time tables and hands them out by reference. Each layout is
 * a row of dialog-wide values that ends in an array of controls, measured in dialog units, so
 * pixel sizes are settled only once a builder has measured the font. LoaderDialog walks the main
 * table twice, first to create the widgets and then to connect them by id, so it relies on both
 * the array order and the ids.
 */
#include "app/dialog_template.h"

#include <algorithm>

namespace tessaline::app {
namespace {

using K = ControlKind;
// These names replace bare true and false in the positional rows below. All six are plain bool, so
// the compiler accepts one in another's place: the first flag in a row is visibility, and the two
// after the rectangle are tab stop and group, in that order.
constexpr bool kShown = true;
// In the main table each hidden entry has a zero rectangle. LoaderDialog still creates and
// registers such a widget if its id is not kIdStatic, so handlers can look it up although the user
// never sees it in the layout.
constexpr bool kHidden = false;
// Tab stops are chained in array order, so moving a row changes the keyboard order. In the main
// table Tab goes from Exit to Refresh and then, past the hidden entries, to Browse, as long as
// these are enabled.
constexpr bool kTab = true;
constexpr bool kNoTab = false;
constexpr bool kGroup = true;
constexpr bool kNoGroup = false;

// Template 102, in template order. Ids from 1000 up are the ones every handler refers to.
constexpr ControlTemplate kMainControls[] = {
    {kIdExit, K::PushButton, "退出", kShown, 281, 225, 50, 16, kTab, kNoGroup, 0},
    {kIdRefresh, K::PushButton, "刷新", kShown, 192, 21, 50, 14, kTab, kNoGroup, 0},
    {kIdRxText, K::MultiLineEdit, "", kHidden, 0, 0, 0, 0, kTab, kNoGroup, kReadOnly | kBorder},
    {kIdTxText, K::MultiLineEdit, "", kHidden, 0, 0, 0, 0, kTab, kNoGroup, kBorder},
    {kIdInputLabel, K::Text, "Input to device", kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdOutputLabel, K::Text, "Output from device", kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdTransmitImmediately, K::CheckBox, "Transmit Immediately", kHidden, 0, 0, 0, 0, kTab,
     kNoGroup, 0},
    {kIdTransmitTextNow, K::PushButton, "Transmit Text Now", kHidden, 0, 0, 0, 0, kTab, kNoGroup,
     0},
    {kIdClearReceived, K::PushButton, "Clear", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdClearTransmit, K::PushButton, "Clear", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdFindOutputFile, K::PushButton, "Find Output File", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdBrowse, K::PushButton, "浏览", kShown, 22, 80, 57, 14, kTab, kNoGroup, 0},
    {kIdOutputPath, K::Edit, "", kHidden, 0, 0, 0, 0, kTab, kNoGroup, kBorder},
    {kIdHexPath, K::Edit, "", kShown, 97, 80, 241, 14, kTab, kNoGroup, kReadOnly | kBorder},
    {kIdTerminalMode, K::RadioButton, "Terminal Mode", kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdFileTransferMode, K::RadioButton, "File Transfer Mode", kHidden, 0, 0, 0, 0, kNoTab, kGroup,
     0},
    {kIdStatic, K::GroupBox, "", kHidden, 0, 0, 0, 0, kNoTab, kNoGroup, 0},
    {kIdStatic, K::GroupBox, "", kHidden, 0, 0, 0, 0, kNoTab, kNoGroup, 0},
    {kIdTxCount, K::Edit, "", kHidden, 0, 0, 0, 0, kTab, kNoGroup, kReadOnly | kBorder},
    {kIdRxCount, K::Edit, "", kHidden, 0, 0, 0, 0, kTab, kNoGroup, kReadOnly | kBorder},
    {kIdTxCountLabel, K::Text, "Bytes Transmitted", kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdRxCountLabel, K::Text, "Bytes Received", kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdClearTxCount, K::PushButton, "Clear", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdClearRxCount, K::PushButton, "Clear", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdDownload, K::PushButton, "下载", kShown, 197, 183, 50, 14, kTab, kNoGroup, 0},
    {kIdClearOutputFile, K::CheckBox, "Clear Output File before transfer", kHidden, 0, 0, 0, 0,
     kTab, kNoGroup, 0},
    {kIdRxedLabel, K::Text, "RXed from dev.", kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdTxLabel, K::Text, "TX to dev.", kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdInDataRaw, K::PushButton, "IN_DATA", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdClearBuffers, K::PushButton, "Clear Buffers", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdInDataParsed, K::PushButton, "IN_DATA", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdOutDataRaw, K::PushButton, "OUT_DATA", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdOutDataParsed, K::PushButton, "OUT_DATA", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdTestPattern, K::PushButton, "Test Pattern", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdConnect, K::PushButton, "连接", kShown, 254, 21, 47, 14, kTab, kNoGroup, 0},
    {kIdProgress, K::ProgressBar, "", kShown, 17, 207, 320, 14, kNoTab, kNoGroup, kBorder},
    {kIdImageLength, K::Edit, "", kShown, 82, 112, 71, 12, kTab, kNoGroup, kBorder},
    {kIdImageChecksum, K::Edit, "", kShown, 81, 131, 72, 12, kTab, kNoGroup, kBorder},
    {kIdBytesPerReportLabel, K::Text, "Bytes per Report", kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdLengthLabel, K::Text, "文件长度", kShown, 36, 115, 32, 8, kNoTab, kGroup, 0},
    {kIdStatic, K::GroupBox, "", kHidden, 0, 0, 0, 0, kNoTab, kNoGroup, 0},
    {kIdStatic, K::GroupBox, "", kHidden, 0, 0, 0, 0, kNoTab, kNoGroup, 0},
    {kIdGetBaudrate, K::PushButton, "Get Baudrate", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdBaudRate, K::Edit, "", kHidden, 0, 0, 0, 0, kTab, kNoGroup, kBorder},
    {kIdSetBaudrate, K::PushButton, "Set Baudrate", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdChecksumLabel, K::Text, "校 验 和", kShown, 37, 133, 42, 11, kNoTab, kGroup, 0},
    {kIdRawDataLabel, K::Text, "Raw Data", kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdParsedDataLabel, K::Text, "Parsed Data", kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdChipLabel, K::Text, "器件型号", kShown, 133, 189, 37, 8, kNoTab, kGroup, 0},
    {kIdStatic, K::GroupBox, "", kHidden, 0, 0, 0, 0, kNoTab, kNoGroup, 0},
    {kIdTestNote, K::Text, "Note: this test requires that UART RX and TX be tied together.",
     kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdDeviceName, K::Edit, "", kShown, 35, 20, 141, 17, kTab, kNoGroup, kReadOnly | kBorder},
    {kIdStatic, K::GroupBox, "连接脱机编程器", kShown, 14, 7, 330, 39, kNoTab, kNoGroup,
     kCentredCaption},
    {kIdHidden1049, K::PushButton, "连接", kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdChipModel, K::ComboBox, "", kShown, 38, 186, 79, 199, kNoTab, kNoGroup, 0},
    {kIdStatic, K::GroupBox, "选择要下载的文件", kShown, 14, 63, 331, 85, kNoTab, kNoGroup,
     kCentredCaption},
    {kIdStatic, K::GroupBox, "程序下载选项", kShown, 15, 169, 330, 55, kNoTab, kNoGroup,
     kCentredCaption},
};

// With base units of 6 by 12 pixels, 355 by 244 becomes 533 by 366. The chip list's row reaches
// down to 186 + 199 = 385, below the window's bottom edge, because its height counts the open
// list; LoaderDialog makes the closed box one line high.
constexpr DialogTemplate kMainWindow{
    102, "Korvanta--脱机编程器下载工具V0.2", 355, 244, "宋体", 9, kMainControls};

// Template 100: the About box.
constexpr ControlTemplate kAboutControls[] = {
    {kIdStatic, K::Icon, "", kShown, 11, 17, 20, 20, kNoTab, kNoGroup, 0},
    {kIdStatic, K::Text, "Tessaline Version 1.0", kShown, 40, 10, 119, 8, kNoTab, kNoGroup,
     kNoPrefix},
    {kIdStatic, K::Text, "For USB offline programmers", kShown, 40, 25, 119, 8, kNoTab, kNoGroup,
     0},
    {kIdOk, K::DefaultPushButton, "OK", kShown, 178, 7, 50, 16, kTab, kGroup, 0},
};

constexpr DialogTemplate kAbout{100, "About Tessaline", 235, 55, "MS Shell Dlg", 8, kAboutControls};

}  // namespace

// Both functions return a reference to a constant with static storage, so callers may keep it for
// the whole run and have nothing to free.
const DialogTemplate& MainWindowTemplate() { return kMainWindow; }
const DialogTemplate& AboutTemplate() { return kAbout; }

// Scans in array order and returns the first match. kIdStatic is shared by several rows, so
// looking it up finds just the first of them: the icon in the About layout.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
  const auto it = std::find_if(dialog.controls.begin(), dialog.controls.end(),
                               [id](const ControlTemplate& c) { return c.id == id; });
  // Null means the id is not in this layout, so callers have to test the result. Otherwise it
  // points at the layout's own entry, not at a copy.
  return it == dialog.controls.end() ? nullptr : &*it;
}

}  // namespace tessaline::app
