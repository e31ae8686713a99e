#include "app/win32/dialog_template.h"

#include <commctrl.h>

#include <cstring>

#include "core/utf16.h"

namespace tessaline::win32 {
namespace {

// Predefined window classes by ordinal, as resource compilers write them.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kComboBoxAtom = 0x0085;

// Every font weight and character set that the template tables name is the ordinary one.
constexpr WORD kNormalWeight = FW_NORMAL;
constexpr BYTE kDefaultCharset = DEFAULT_CHARSET;

class Writer {
 public:
  explicit Writer(std::vector<WORD>& words) : words_(words) {}

  void Word(WORD w) { words_.push_back(w); }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Short(int v) { Word(static_cast<WORD>(static_cast<SHORT>(v))); }
  void Bytes(BYTE low, BYTE high) { Word(static_cast<WORD>(low | (high << 8))); }
  void String(std::u16string_view text) {
    for (char16_t c : text) Word(static_cast<WORD>(c));
    Word(0);
  }
  void Ordinal(WORD ordinal) {
    Word(0xFFFF);
    Word(ordinal);
  }
  void AlignDword() {
    if (words_.size() % 2 != 0) Word(0);
  }
  std::size_t size() const { return words_.size(); }

 private:
  std::vector<WORD>& words_;
};

// The faces of the tables are "宋体" and "MS Shell Dlg".
std::u16string FaceName(const char* utf8) { return Utf16FromUtf8(utf8); }

}  // namespace

ControlStyle StyleOf(const presenter::ControlTemplate& c) {
  using presenter::ControlKind;
  ControlStyle s;
  s.style = WS_CHILD;
  if (c.visible) s.style |= WS_VISIBLE;
  if (c.tabStop) s.style |= WS_TABSTOP;
  if (c.group) s.style |= WS_GROUP;
  if (c.flags & presenter::kBorder) s.style |= WS_BORDER;
  const bool readOnly = c.flags & presenter::kReadOnly;
  switch (c.kind) {
    case ControlKind::PushButton:
      s.classAtom = kButtonAtom;
      s.style |= BS_PUSHBUTTON;
      break;
    case ControlKind::DefaultPushButton:
      s.classAtom = kButtonAtom;
      s.style |= BS_DEFPUSHBUTTON;
      break;
    case ControlKind::Edit:
      s.classAtom = kEditAtom;
      s.style |= ES_LEFT | ES_AUTOHSCROLL | (readOnly ? ES_READONLY : 0) |
                 ((c.flags & presenter::kPassword) ? ES_PASSWORD : 0);
      break;
    case ControlKind::MultiLineEdit:
      s.classAtom = kEditAtom;
      s.style |= ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL |
                 (readOnly ? ES_READONLY : 0);
      break;
    case ControlKind::Text:
      s.classAtom = kStaticAtom;
      s.style |= SS_LEFT | ((c.flags & presenter::kNoPrefix) ? SS_NOPREFIX : 0);
      // A text of paths tells its tooltip of the mouse over it.
      if (c.flags & presenter::kPathText) s.style |= SS_NOTIFY;
      break;
    case ControlKind::Icon:
      s.classAtom = kStaticAtom;
      s.style |= SS_ICON;
      break;
    case ControlKind::CheckBox:
      s.classAtom = kButtonAtom;
      s.style |= BS_AUTOCHECKBOX;
      break;
    case ControlKind::RadioButton:
      s.classAtom = kButtonAtom;
      s.style |= BS_AUTORADIOBUTTON;
      break;
    case ControlKind::GroupBox:
      s.classAtom = kButtonAtom;
      s.style |= BS_GROUPBOX | ((c.flags & presenter::kCentredCaption) ? BS_CENTER : 0);
      break;
    case ControlKind::ProgressBar:
      s.className = PROGRESS_CLASSW;
      break;
    case ControlKind::ComboBox:
      // Editable, not sorted; the scroll bar shows disabled while the list fits. The height of
      // the control is the height with the list open.
      s.classAtom = kComboBoxAtom;
      s.style |= CBS_DROPDOWN | WS_VSCROLL | CBS_DISABLENOSCROLL;
      s.exStyle |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::Panel:
      // An empty static filled with the brush of its shade (WM_CTLCOLORSTATIC). It lies below the
      // controls on it, which come before it in the table, and never paints over them.
      s.classAtom = kStaticAtom;
      s.style |= SS_LEFT | SS_NOPREFIX | WS_CLIPSIBLINGS;
      break;
  }
  return s;
}

DialogTemplateBuffer::DialogTemplateBuffer(const presenter::DialogTemplate& dialog, DialogRole role,
                                           const TextLookup& text) {
  Writer w(words_);
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_CENTER;
  // A window with a layout of its own can be resized, maximized and minimized.
  style |= dialog.layout ? (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX) : DS_MODALFRAME;
  DWORD exStyle = 0;
  if (role == DialogRole::MainWindow) {
    exStyle |= WS_EX_APPWINDOW;
  } else {
    style |= WS_VISIBLE;
  }

  w.Word(1);       // dlgVer
  w.Word(0xFFFF);  // signature: the extended form
  w.Dword(0);      // helpID
  w.Dword(exStyle);
  w.Dword(style);
  w.Word(static_cast<WORD>(dialog.controls.size()));
  w.Short(0);  // x, y: DS_CENTER places it
  w.Short(0);
  w.Short(dialog.w);
  w.Short(dialog.h);
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.String(text(dialog.caption));
  w.Word(static_cast<WORD>(dialog.pointSize));
  w.Word(kNormalWeight);
  w.Bytes(/*italic=*/0, kDefaultCharset);
  w.String(FaceName(dialog.fontFace));

  for (const presenter::ControlTemplate& c : dialog.controls) {
    const ControlStyle s = StyleOf(c);
    w.AlignDword();
    w.Dword(0);  // helpID
    w.Dword(s.exStyle);
    w.Dword(s.style);
    w.Short(c.x);
    w.Short(c.y);
    w.Short(c.w);
    w.Short(c.h);
    w.Dword(static_cast<DWORD>(c.id));  // the unnamed ones are -1, as resource compilers write
    if (s.className != nullptr) {
      const std::wstring_view name(s.className);
      w.String(std::u16string(name.begin(), name.end()));
    } else {
      w.Ordinal(s.classAtom);
    }
    if (c.kind == presenter::ControlKind::Icon) {
      w.Ordinal(IDI_TESSALINE);
    } else {
      w.String(c.text ? text(*c.text) : std::u16string());
    }
    w.Word(0);  // no creation data
  }
}

}  // namespace tessaline::win32
