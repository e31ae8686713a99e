#pragma once
// Window templates: every control of a dialog in creation order, with its id, kind, text,
// visibility, position and size in dialog units, tab stop and group flags. A view builds the
// window from these tables and from nothing else; the same order is its tab order. The presenter
// talks to the controls by these ids.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "presenter/catalogue.h"

namespace tessaline::presenter {

// Ids of the controls the window code talks to by name.
enum ControlId : int {
  kIdStatic = -1,  // unnamed group boxes
  kIdOk = 1,
  kIdExit = 2,
  kIdRefresh = 1000,
  kIdRxText = 1001,
  kIdTxText = 1002,
  kIdTransmitImmediately = 1003,
  kIdTransmitTextNow = 1004,
  kIdClearReceived = 1005,
  kIdClearTransmit = 1006,
  kIdFindOutputFile = 1007,
  kIdBrowse = 1008,
  kIdOutputPath = 1009,
  kIdHexPath = 1010,
  kIdTerminalMode = 1011,
  kIdFileTransferMode = 1012,
  kIdOutputLabel = 1013,
  kIdInputLabel = 1014,
  kIdTxCount = 1015,
  kIdRxCount = 1016,
  kIdClearTxCount = 1017,
  kIdClearRxCount = 1018,
  kIdDownload = 1019,
  kIdClearOutputFile = 1020,
  kIdRxedLabel = 1021,
  kIdTxLabel = 1022,
  kIdInDataRaw = 1023,
  kIdClearBuffers = 1024,
  kIdInDataParsed = 1025,
  kIdOutDataRaw = 1026,
  kIdOutDataParsed = 1027,
  kIdTestPattern = 1028,
  kIdConnect = 1029,
  kIdProgress = 1030,
  kIdImageLength = 1031,
  kIdImageChecksum = 1032,
  kIdTxCountLabel = 1033,
  kIdRxCountLabel = 1034,
  kIdGetBaudrate = 1035,
  kIdBaudRate = 1036,
  kIdSetBaudrate = 1037,
  kIdChecksumLabel = 1038,
  kIdRawDataLabel = 1039,
  kIdParsedDataLabel = 1040,
  kIdChipLabel = 1041,
  kIdTestNote = 1044,
  kIdBytesPerReportLabel = 1045,
  kIdLengthLabel = 1046,
  kIdDeviceName = 1048,
  kIdHidden1049 = 1049,
  kIdChipModel = 1050,
};

// The system-menu command of the About item.
inline constexpr unsigned kIdmAboutBox = 16;
// The main window's menu command that leaves it for the production station's window.
inline constexpr unsigned kIdmStationWindow = 32;
// The end code of a window whose run ends for the production station's window.
inline constexpr int kEndForStation = 3;

enum class ControlKind : std::uint8_t {
  PushButton,
  DefaultPushButton,
  Edit,           // one line, border, scrolls horizontally
  MultiLineEdit,  // border
  Text,           // static text, left-aligned
  Icon,           // the application icon
  CheckBox,
  RadioButton,
  GroupBox,
  ProgressBar,
  ComboBox,  // drop-down with an editable text field
  Panel,     // a plain area in the colour of its shade (View::SetShade), behind the controls on it
};

// Style flags beyond the kind.
enum ControlFlag : std::uint8_t {
  kReadOnly = 1 << 0,
  kBorder = 1 << 1,
  kCentredCaption = 1 << 2,
  kNoPrefix = 1 << 3,   // an ampersand in the text is shown, not taken as a mnemonic
  kLargeText = 1 << 4,  // in large type, to be read from a distance
  kPassword = 1 << 5,   // an edit that shows its text as dots (a password)
  // A text that holds paths: shortened in their middle to the control's width (ShortenedPaths),
  // the whole text in a tooltip; GetText gives the whole text.
  kPathText = 1 << 6,
};

// A text that holds paths, as short as it must be for `fits`: characters in the middle of a
// path's folders give way to "…", the longest folders first, so that each file name (and the
// start of each path) stays whole. The text itself when it fits; when even the folders gone do
// not make it fit, the text with them gone (the view clips the rest).
std::u16string ShortenedPaths(std::u16string_view text,
                              const std::function<bool(std::u16string_view)>& fits);

// An item of the window's context menu (its system menu on the platform the layout was drawn
// for): the command goes to ViewEvents::OnSysCommand.
struct MenuItem {
  unsigned command;
  MsgId text;
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  std::optional<MsgId> text;  // none when the control has no text
  bool visible;
  // Dialog units. Hidden controls never appear, so theirs are 0.
  int x, y, w, h;
  bool tabStop;
  bool group;  // starts a new group of keyboard and radio-button grouping
  std::uint8_t flags;
};

// A window that the operator can resize and maximize lays its controls out itself, in pixels,
// for the size of its client area: the same function for every view.
struct PixelRect {
  int x, y, w, h;
};
enum class FontRole : std::uint8_t {
  Normal,    // the window's font
  Large,     // bold, read from a distance: the image's facts and the buttons
  Slot,      // bold, a slot's programmer and state
  Counters,  // bold, the largest
  Notice,    // bold, the lines that tell the operator something, read from a metre
  kCount
};
struct PlacedControl {
  int id;
  PixelRect rect;
  FontRole font;
};
struct Placement {
  std::vector<PlacedControl> controls;
  // Pixel size (em) of each font role.
  std::array<int, static_cast<std::size_t>(FontRole::kCount)> fontPx{};
  // The smallest client area the layout fits.
  int minWidth = 0, minHeight = 0;

  int FontPx(FontRole role) const { return fontPx[static_cast<std::size_t>(role)]; }
  const PlacedControl* Find(int id) const;
};

// Whether a role's font is bold: every role but the window's own font.
constexpr bool IsBold(FontRole role) { return role != FontRole::Normal; }

// The ink heights of a font's glyphs at one size, in pixels, as the view's toolkit draws them: a
// Latin capital ("H"), a digit ("0"), a Chinese character ("国") and the x-height ("x").
struct GlyphHeights {
  int capital = 0;
  int digit = 0;
  int ideograph = 0;
  int xHeight = 0;
};

// The height that a size reads at in `language`: the shortest of the capitals and digits (serial
// numbers and counts are Latin in both languages) and, in Chinese, of the ideographs.
int ReadingHeight(const GlyphHeights& glyphs, Language language);

// What a layout asks its view about the window's face, in the view's own font engine, so that
// type is sized by what the glyphs really draw rather than by the font's nominal size.
class TypeMeasure {
 public:
  virtual ~TypeMeasure() = default;
  virtual Language language() const = 0;
  // The pixel size (em) of the window's font.
  virtual int NormalPx() const = 0;
  // The window's face at `px` pixels (em), bold or not: its glyphs' ink heights, the height of a
  // line of it (as a one-line text control needs it) and the width of `text` drawn in it.
  virtual GlyphHeights Glyphs(int px, bool bold) const = 0;
  virtual int LineHeight(int px, bool bold) const = 0;
  virtual int TextWidth(std::u16string_view text, int px, bool bold) const = 0;
  // The lines `text` takes wrapped at words into `width` pixels, as the view's text controls
  // wrap it.
  virtual int WrappedLines(std::u16string_view text, int width, int px, bool bold) const = 0;
};

// The smallest pixel size (em) whose reading height is at least `goal` pixels.
int PxForReadingHeight(const TypeMeasure& type, int goal, bool bold);

// The placement of the controls in a client area of `width` x `height` pixels.
using LayoutFunction = Placement (*)(int width, int height, const TypeMeasure& type);

struct DialogTemplate {
  int id;
  MsgId caption;
  int w, h;  // dialog units; with a layout, the size it opens at
  const char* fontFace;
  int pointSize;
  std::span<const ControlTemplate> controls;
  // The context menu's items beyond the About item.
  std::span<const MenuItem> menu;
  // Null: a fixed window laid out in dialog units. Otherwise the window can be resized and
  // maximized, and this places its controls.
  LayoutFunction layout;
};

// The main window (template 102) and the About box (template 100).
const DialogTemplate& MainWindowTemplate();
const DialogTemplate& AboutTemplate();

// The control with `id`, or null.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id);

}  // namespace tessaline::presenter
