#include "presenter/window_template.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "presenter/view.h"

namespace tessaline::presenter {
namespace {

using K = ControlKind;
// These names label the three bool columns of a ControlTemplate row: visible before the position,
// then tabStop and group after it. All are plain bool, so the compiler accepts a name in the wrong
// column. A hidden row keeps its id and is still found by FindControl.
constexpr bool kShown = true;
constexpr bool kHidden = false;
constexpr bool kTab = true;
constexpr bool kNoTab = false;
// A group runs from one kGroup row to the next in table order, so inserting or moving a row can
// change which group its neighbours belong to.
constexpr bool kGroup = true;
constexpr bool kNoGroup = false;

// Template 102, in template order. Ids from 1000 up are the ones every handler refers to. The
// order is the tab order: the programmer's buttons, the file, the chip, Download, the programmer's
// name and Exit last. Tab from the chip's field never lands on Exit: Download is disabled until
// the link is connected, and the name's read-only field, never disabled, stands between them.
constexpr ControlTemplate kMainControls[] = {
    {kIdRefresh, K::PushButton, MsgId::RefreshButton, kShown, 192, 21, 50, 14, kTab, kNoGroup, 0},
    {kIdConnect, K::PushButton, MsgId::ConnectButton, kShown, 254, 21, 47, 14, kTab, kNoGroup, 0},
    {kIdRxText, K::MultiLineEdit, {}, kHidden, 0, 0, 0, 0, kTab, kNoGroup, kReadOnly | kBorder},
    {kIdTxText, K::MultiLineEdit, {}, kHidden, 0, 0, 0, 0, kTab, kNoGroup, kBorder},
    {kIdInputLabel, K::Text, MsgId::InputToDeviceLabel, kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdOutputLabel, K::Text, MsgId::OutputFromDeviceLabel, kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdTransmitImmediately, K::CheckBox, MsgId::TransmitImmediatelyCheck, kHidden, 0, 0, 0, 0,
     kTab, kNoGroup, 0},
    {kIdTransmitTextNow, K::PushButton, MsgId::TransmitTextNowButton, kHidden, 0, 0, 0, 0, kTab,
     kNoGroup, 0},
    {kIdClearReceived, K::PushButton, MsgId::ClearButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdClearTransmit, K::PushButton, MsgId::ClearButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdFindOutputFile, K::PushButton, MsgId::FindOutputFileButton, kHidden, 0, 0, 0, 0, kTab,
     kNoGroup, 0},
    {kIdBrowse, K::PushButton, MsgId::BrowseButton, kShown, 22, 80, 57, 14, kTab, kNoGroup, 0},
    {kIdOutputPath, K::Edit, {}, kHidden, 0, 0, 0, 0, kTab, kNoGroup, kBorder},
    {kIdHexPath, K::Edit, {}, kShown, 97, 80, 241, 14, kTab, kNoGroup, kReadOnly | kBorder},
    {kIdTerminalMode, K::RadioButton, MsgId::TerminalModeRadio, kHidden, 0, 0, 0, 0, kNoTab, kGroup,
     0},
    {kIdFileTransferMode, K::RadioButton, MsgId::FileTransferModeRadio, kHidden, 0, 0, 0, 0, kNoTab,
     kGroup, 0},
    {kIdStatic, K::GroupBox, {}, kHidden, 0, 0, 0, 0, kNoTab, kNoGroup, 0},
    {kIdStatic, K::GroupBox, {}, kHidden, 0, 0, 0, 0, kNoTab, kNoGroup, 0},
    {kIdTxCount, K::Edit, {}, kHidden, 0, 0, 0, 0, kTab, kNoGroup, kReadOnly | kBorder},
    {kIdRxCount, K::Edit, {}, kHidden, 0, 0, 0, 0, kTab, kNoGroup, kReadOnly | kBorder},
    {kIdTxCountLabel, K::Text, MsgId::BytesTransmittedLabel, kHidden, 0, 0, 0, 0, kNoTab, kGroup,
     0},
    {kIdRxCountLabel, K::Text, MsgId::BytesReceivedLabel, kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdClearTxCount, K::PushButton, MsgId::ClearButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdClearRxCount, K::PushButton, MsgId::ClearButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdClearOutputFile, K::CheckBox, MsgId::ClearOutputFileCheck, kHidden, 0, 0, 0, 0, kTab,
     kNoGroup, 0},
    {kIdRxedLabel, K::Text, MsgId::RxedFromDeviceLabel, kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdTxLabel, K::Text, MsgId::TxToDeviceLabel, kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdInDataRaw, K::PushButton, MsgId::InDataButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdClearBuffers, K::PushButton, MsgId::ClearBuffersButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup,
     0},
    {kIdInDataParsed, K::PushButton, MsgId::InDataButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdOutDataRaw, K::PushButton, MsgId::OutDataButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdOutDataParsed, K::PushButton, MsgId::OutDataButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdTestPattern, K::PushButton, MsgId::TestPatternButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup,
     0},
    {kIdProgress, K::ProgressBar, {}, kShown, 17, 207, 320, 14, kNoTab, kNoGroup, kBorder},
    {kIdImageLength, K::Edit, {}, kShown, 82, 112, 71, 12, kTab, kNoGroup, kBorder},
    {kIdImageChecksum, K::Edit, {}, kShown, 81, 131, 72, 12, kTab, kNoGroup, kBorder},
    {kIdBytesPerReportLabel, K::Text, MsgId::BytesPerReportLabel, kHidden, 0, 0, 0, 0, kNoTab,
     kGroup, 0},
    {kIdLengthLabel, K::Text, MsgId::LengthLabel, kShown, 36, 115, 32, 8, kNoTab, kGroup, 0},
    {kIdStatic, K::GroupBox, {}, kHidden, 0, 0, 0, 0, kNoTab, kNoGroup, 0},
    {kIdStatic, K::GroupBox, {}, kHidden, 0, 0, 0, 0, kNoTab, kNoGroup, 0},
    {kIdGetBaudrate, K::PushButton, MsgId::GetBaudrateButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup,
     0},
    {kIdBaudRate, K::Edit, {}, kHidden, 0, 0, 0, 0, kTab, kNoGroup, kBorder},
    {kIdSetBaudrate, K::PushButton, MsgId::SetBaudrateButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup,
     0},
    {kIdChecksumLabel, K::Text, MsgId::ChecksumLabel, kShown, 37, 133, 42, 11, kNoTab, kGroup, 0},
    {kIdRawDataLabel, K::Text, MsgId::RawDataLabel, kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdParsedDataLabel, K::Text, MsgId::ParsedDataLabel, kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdChipLabel, K::Text, MsgId::ChipLabel, kShown, 133, 189, 37, 8, kNoTab, kGroup, 0},
    {kIdStatic, K::GroupBox, {}, kHidden, 0, 0, 0, 0, kNoTab, kNoGroup, 0},
    {kIdTestNote, K::Text, MsgId::LoopbackNote, kHidden, 0, 0, 0, 0, kNoTab, kGroup, 0},
    {kIdStatic, K::GroupBox, MsgId::ProgrammerFrame, kShown, 14, 7, 330, 39, kNoTab, kNoGroup,
     kCentredCaption},
    {kIdHidden1049, K::PushButton, MsgId::ConnectButton, kHidden, 0, 0, 0, 0, kTab, kNoGroup, 0},
    {kIdChipModel, K::ComboBox, {}, kShown, 38, 186, 79, 199, kTab, kNoGroup, 0},
    {kIdDownload, K::PushButton, MsgId::DownloadButton, kShown, 197, 183, 50, 14, kTab, kNoGroup,
     0},
    {kIdDeviceName, K::Edit, {}, kShown, 35, 20, 141, 17, kTab, kNoGroup, kReadOnly | kBorder},
    {kIdExit, K::PushButton, MsgId::ExitButton, kShown, 281, 225, 50, 16, kTab, kNoGroup, 0},
    {kIdStatic, K::GroupBox, MsgId::FileFrame, kShown, 14, 63, 331, 85, kNoTab, kNoGroup,
     kCentredCaption},
    {kIdStatic, K::GroupBox, MsgId::OptionsFrame, kShown, 15, 169, 330, 55, kNoTab, kNoGroup,
     kCentredCaption},
};

// The command reaches ViewEvents::OnSysCommand beside the About item's 16, so the two values must
// differ. On Windows the low four bits of a system command are reserved, so a new item needs a
// multiple of 16, as 32 is.
constexpr MenuItem kMainMenu[] = {{kIdmStationWindow, MsgId::StationMenuItem}};

// Sizes are dialog units, which on Windows scale with the dialog's font, so changing the face or
// point size rescales every row. Exit ends at 225 + 16 = 241, just inside the height of 244. The
// chip list's 199 runs past it because a Windows combo box's height includes its dropped list. The
// null layout keeps the window fixed.
constexpr DialogTemplate kMainWindow{102, MsgId::WindowTitle, 355,       244,    "宋体",
                                     9,   kMainControls,      kMainMenu, nullptr};

// Template 100: the About box.
constexpr ControlTemplate kAboutControls[] = {
    {kIdStatic, K::Icon, {}, kShown, 11, 17, 20, 20, kNoTab, kNoGroup, 0},
    {kIdStatic, K::Text, MsgId::AboutVersion, kShown, 40, 10, 119, 8, kNoTab, kNoGroup, kNoPrefix},
    {kIdStatic, K::Text, MsgId::AboutSecondLine, kShown, 40, 25, 119, 8, kNoTab, kNoGroup, 0},
    {kIdOk, K::DefaultPushButton, MsgId::AboutOkButton, kShown, 178, 7, 50, 16, kTab, kGroup, 0},
};

// The icon and both texts share kIdStatic, so OK is the one control here with an id of its own. It
// ends at 178 + 50 = 228, within the width of 235.
constexpr DialogTemplate kAbout{100, MsgId::AboutTitle, 235, 55,     "MS Shell Dlg",
                                8,   kAboutControls,    {},  nullptr};

}  // namespace

// The template is a compile-time constant, so the reference stays valid for the whole run and each
// call gives the same object.
const DialogTemplate& MainWindowTemplate() { return kMainWindow; }
const DialogTemplate& AboutTemplate() { return kAbout; }

// Ids need not be unique: kIdStatic stands on several rows, and asking for it gives the first, a
// hidden group box in the main window and the icon in the About box. Asking the main window for
// kIdOk gives null. The pointer leads into the array behind the span, not into `dialog` itself.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
  const auto it = std::find_if(dialog.controls.begin(), dialog.controls.end(),
                               [id](const ControlTemplate& c) { return c.id == id; });
  return it == dialog.controls.end() ? nullptr : &*it;
}

double ContrastRatio(Rgb a, Rgb b) {
  const auto luminance = [](Rgb c) {
    const auto linear = [](std::uint8_t v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int ReadingHeight(const GlyphHeights& glyphs, Language language) {
  const int latin = std::min(glyphs.capital, glyphs.digit);
  return language == Language::Chinese ? std::min(latin, glyphs.ideograph) : latin;
}

int PxForReadingHeight(const TypeMeasure& type, int goal, bool bold) {
  // Glyphs scale with the size, up to the rounding of hinting: start from the ratio at a large
  // size and step to the smallest size that reaches the goal.
  constexpr int kProbe = 100;
  const int probe = std::max(1, ReadingHeight(type.Glyphs(kProbe, bold), type.language()));
  int px = std::max(1, (goal * kProbe + probe - 1) / probe);
  const auto height = [&](int at) { return ReadingHeight(type.Glyphs(at, bold), type.language()); };
  for (int step = 0; step < 4 && height(px) < goal; ++step) ++px;
  for (int step = 0; step < 4 && px > 1 && height(px - 1) >= goal; ++step) --px;
  return px;
}

// The pointer leads into this Placement's own vector, so it dangles once the Placement is
// destroyed or `controls` grows; keep the layout's result in a variable while using it. For the
// station window, slot 2's state text is found as 2100 + 2 * 6 + 4 = 2116.
const PlacedControl* Placement::Find(int id) const {
  const auto it = std::find_if(controls.begin(), controls.end(),
                               [id](const PlacedControl& c) { return c.id == id; });
  return it == controls.end() ? nullptr : &*it;
}

std::u16string ShortenedPaths(std::u16string_view text,
                              const std::function<bool(std::u16string_view)>& fits) {
  if (fits(text)) return std::u16string(text);
  // The folders of each path: within a run of text without spaces, what lies between its first
  // separator and its last.
  struct Folders {
    std::size_t start, length;
    std::size_t gone = 0;  // characters given way to the ellipsis, from the middle
  };
  std::vector<Folders> folders;
  const auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; };
  for (std::size_t i = 0; i < text.size();) {
    if (isSpace(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !isSpace(text[end])) ++end;
    const std::u16string_view run = text.substr(i, end - i);
    const std::size_t first = run.find_first_of(u"/\\");
    const std::size_t last = run.find_last_of(u"/\\");
    if (first != std::u16string_view::npos && last > first + 1) {
      folders.push_back({i + first + 1, last - first - 1});
    }
    i = end;
  }
  const auto shown = [&] {
    std::u16string out;
    std::size_t at = 0;
    for (const Folders& f : folders) {
      if (f.gone == 0) continue;
      std::size_t cut = f.start + (f.length - f.gone) / 2;
      std::size_t cutEnd = cut + f.gone;
      // A character outside the basic plane stays whole.
      if (cut > f.start && (text[cut] & 0xFC00) == 0xDC00) --cut;
      if (cutEnd < f.start + f.length && (text[cutEnd] & 0xFC00) == 0xDC00) ++cutEnd;
      out.append(text.substr(at, cut - at));
      out += u'\u2026';
      at = cutEnd;
    }
    out.append(text.substr(at));
    return out;
  };
  std::vector<std::size_t> order(folders.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return folders[a].length > folders[b].length;
  });
  for (const std::size_t i : order) {
    Folders& f = folders[i];
    // The fewest characters of these folders that must go, found by halving.
    std::size_t low = 1, high = f.length;
    f.gone = high;
    if (!fits(shown())) continue;  // all of them, and the next folders too
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      f.gone = mid;
      if (fits(shown())) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    f.gone = low;
    return shown();
  }
  return shown();
}

}  // namespace tessaline::presenter
