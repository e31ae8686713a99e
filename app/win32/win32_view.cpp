#include "app/win32/win32_view.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "app/win32/dialog_template.h"
#include "app/win32/resource_ids.h"
#include "link/wait.h"
#include "presenter/loader_presenter.h"

namespace tessaline::win32 {
namespace {

using presenter::ControlKind;
using presenter::Notification;

// Messages the window posts to itself.
constexpr UINT kRunPosted = WM_APP + 1;   // a call is queued for the UI thread
constexpr UINT kWatchReady = WM_APP + 2;  // the watched object is ready

// How long the end of the session waits for a running station or command to stop and record
// its units: Windows gives a program 5 s before it offers to end it.
constexpr std::chrono::milliseconds kEndOfSessionLimit{4500};

// Timer ids: the presenter's count up from 1, the application's one-shot calls from here.
constexpr UINT_PTR kFirstOneShot = 0x8000;

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string WindowText(HWND hwnd) {
  if (hwnd == nullptr) return {};
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  return std::u16string(text.begin(), text.begin() + std::max(copied, 0));
}

bool IsClass(HWND hwnd, std::wstring_view name) {
  std::array<wchar_t, 32> buffer{};
  const int n = GetClassNameW(hwnd, buffer.data(), static_cast<int>(buffer.size()));
  return n > 0 && CompareStringOrdinal(buffer.data(), n, name.data(), static_cast<int>(name.size()),
                                       TRUE) == CSTR_EQUAL;
}

// The About box; `lParam` of its creation is where its handle is kept while it is open.
INT_PTR CALLBACK AboutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      *reinterpret_cast<HWND*>(lParam) = hwnd;
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(hwnd, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// The question with two worded answers (Win32View::Ask). Its texts are set as it opens; the text's
// height, and so the box's, follows the question.
constexpr int kQuestionTextId = 100;
constexpr presenter::ControlTemplate kQuestionControls[] = {
    {presenter::kIdStatic, ControlKind::Icon, {}, true, 10, 10, 20, 20, false, false, 0},
    {kQuestionTextId,
     ControlKind::Text,
     {},
     true,
     40,
     10,
     200,
     8,
     false,
     false,
     presenter::kNoPrefix},
    {IDYES, ControlKind::PushButton, {}, true, 110, 30, 60, 15, true, true, 0},
    // Going on as before is what a stray Enter chooses; Escape and the close box are "no" too.
    {IDNO, ControlKind::DefaultPushButton, {}, true, 176, 30, 64, 15, true, false, 0},
};

const presenter::DialogTemplate& QuestionTemplate() {
  static const presenter::DialogTemplate question{
      0, presenter::MsgId::AboutTitle, 250, 52, "MS Shell Dlg", 8, kQuestionControls, {}, nullptr};
  return question;
}

struct QuestionTexts {
  std::wstring caption, question, yes, no;
  HWND* open;  // where the box's handle is kept while it is open
};

// Grows the question's text to the lines it needs, moves the buttons below it, and centres the
// box on its owner (kept on the owner's monitor).
void FitQuestion(HWND box) {
  const HWND text = GetDlgItem(box, kQuestionTextId);
  RECT textRect{};
  GetWindowRect(text, &textRect);
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&textRect), 2);
  const int width = textRect.right - textRect.left;
  RECT needed{0, 0, width, 0};
  const HDC dc = GetDC(text);
  const HGDIOBJ oldFont =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)));
  const std::wstring words = [&] {
    std::wstring w(static_cast<std::size_t>(GetWindowTextLengthW(text)) + 1, L'\0');
    w.resize(static_cast<std::size_t>(GetWindowTextW(text, w.data(), static_cast<int>(w.size()))));
    return w;
  }();
  DrawTextW(dc, words.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  ReleaseDC(text, dc);
  const int grow = std::max<int>(0, needed.bottom - (textRect.bottom - textRect.top));
  SetWindowPos(text, nullptr, 0, 0, width, textRect.bottom - textRect.top + grow,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // What lies below the text (the buttons, a secret's field) moves down with it.
  for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
    if (r.top < textRect.bottom) continue;
    SetWindowPos(c, nullptr, r.left, r.top + grow, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT frame{};
  GetWindowRect(box, &frame);
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top + grow;
  RECT owner{};
  const HWND ownerWindow = GetWindow(box, GW_OWNER);
  if (ownerWindow == nullptr || !GetWindowRect(ownerWindow, &owner)) owner = frame;
  int x = owner.left + (owner.right - owner.left - w) / 2;
  int y = owner.top + (owner.bottom - owner.top - h) / 2;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromRect(&owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    x = std::clamp<int>(x, work.left, std::max<int>(work.left, work.right - w));
    y = std::clamp<int>(y, work.top, std::max<int>(work.top, work.bottom - h));
  }
  SetWindowPos(box, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK QuestionProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto& texts = *reinterpret_cast<const QuestionTexts*>(lParam);
      *texts.open = hwnd;
      SetWindowTextW(hwnd, texts.caption.c_str());
      SetDlgItemTextW(hwnd, kQuestionTextId, texts.question.c_str());
      SetDlgItemTextW(hwnd, IDYES, texts.yes.c_str());
      SetDlgItemTextW(hwnd, IDNO, texts.no.c_str());
      for (HWND c = GetWindow(hwnd, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && IsClass(c, L"Static")) {
          SendMessageW(c, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_WARNING)),
                       0);
        }
      }
      FitQuestion(hwnd);
      SetFocus(GetDlgItem(hwnd, IDNO));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDYES:
          EndDialog(hwnd, IDYES);
          return TRUE;
        case IDNO:
        case IDCANCEL:  // Escape
          EndDialog(hwnd, IDNO);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(hwnd, IDNO);
      return TRUE;
    default:
      return FALSE;
  }
}

// The question answered with a secret (Win32View::AskSecret): its text, a field that shows dots,
// OK (what Enter in the field chooses) and Cancel (Escape, the close box).
constexpr int kSecretFieldId = 101;
constexpr presenter::ControlTemplate kSecretControls[] = {
    {kQuestionTextId,
     ControlKind::Text,
     {},
     true,
     10,
     10,
     230,
     8,
     false,
     false,
     presenter::kNoPrefix},
    {kSecretFieldId,
     ControlKind::Edit,
     {},
     true,
     10,
     24,
     230,
     14,
     true,
     true,
     presenter::kBorder | presenter::kPassword},
    {IDOK, ControlKind::DefaultPushButton, {}, true, 110, 44, 60, 15, true, true, 0},
    {IDCANCEL, ControlKind::PushButton, {}, true, 176, 44, 64, 15, true, false, 0},
};

const presenter::DialogTemplate& SecretTemplate() {
  static const presenter::DialogTemplate secret{
      0, presenter::MsgId::AboutTitle, 250, 66, "MS Shell Dlg", 8, kSecretControls, {}, nullptr};
  return secret;
}

struct SecretTexts {
  std::wstring caption, question, ok, cancel;
  HWND* open;
  std::wstring typed;  // on OK
};

INT_PTR CALLBACK SecretProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto& texts = *reinterpret_cast<SecretTexts*>(lParam);
      SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
      *texts.open = hwnd;
      SetWindowTextW(hwnd, texts.caption.c_str());
      SetDlgItemTextW(hwnd, kQuestionTextId, texts.question.c_str());
      SetDlgItemTextW(hwnd, IDOK, texts.ok.c_str());
      SetDlgItemTextW(hwnd, IDCANCEL, texts.cancel.c_str());
      FitQuestion(hwnd);
      SetFocus(GetDlgItem(hwnd, kSecretFieldId));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      auto* texts = reinterpret_cast<SecretTexts*>(GetWindowLongPtrW(hwnd, DWLP_USER));
      switch (LOWORD(wParam)) {
        case IDOK: {
          const HWND field = GetDlgItem(hwnd, kSecretFieldId);
          std::wstring typed(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
          typed.resize(static_cast<std::size_t>(
              GetWindowTextW(field, typed.data(), static_cast<int>(typed.size()))));
          if (texts) texts->typed = std::move(typed);
          SetWindowTextW(field, L"");
          EndDialog(hwnd, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          SetDlgItemTextW(hwnd, kSecretFieldId, L"");
          EndDialog(hwnd, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    }
    case WM_CLOSE:
      SetDlgItemTextW(hwnd, kSecretFieldId, L"");
      EndDialog(hwnd, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}
// The window's face as GDI draws it, for a layout that sizes type by its glyphs: the ink of each
// glyph from its black box (GetGlyphOutline), a line as the font's cell height (tmHeight), widths
// as DrawText lays the text out.
class GdiMeasure final : public presenter::TypeMeasure {
 public:
  GdiMeasure(HWND window, const LOGFONTW& face, presenter::Language language, int normalPx)
      : window_(window),
        face_(face),
        language_(language),
        normalPx_(normalPx),
        dc_(GetDC(window)) {}
  ~GdiMeasure() override {
    ReleaseDC(window_, dc_);
    for (const auto& [size, font] : fonts_) {
      if (font != nullptr) DeleteObject(font);
    }
  }
  GdiMeasure(const GdiMeasure&) = delete;
  GdiMeasure& operator=(const GdiMeasure&) = delete;

  presenter::Language language() const override { return language_; }
  int NormalPx() const override { return normalPx_; }
  presenter::GlyphHeights Glyphs(int px, bool bold) const override {
    const auto key = std::make_pair(px, bold);
    if (const auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    presenter::GlyphHeights heights;
    WithFont(px, bold, [&] {
      const auto ink = [&](wchar_t c) {
        GLYPHMETRICS metrics{};
        const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        const DWORD got = GetGlyphOutlineW(dc_, c, GGO_METRICS, &metrics, 0, nullptr, &identity);
        return got == GDI_ERROR ? 0 : static_cast<int>(metrics.gmBlackBoxY);
      };
      heights = {ink(L'H'), ink(L'0'), ink(L'\x56FD'), ink(L'x')};
    });
    glyphs_.emplace(key, heights);
    return heights;
  }
  int LineHeight(int px, bool bold) const override {
    TEXTMETRICW metrics{};
    WithFont(px, bold, [&] { GetTextMetricsW(dc_, &metrics); });
    return static_cast<int>(metrics.tmHeight);
  }
  int TextWidth(std::u16string_view text, int px, bool bold) const override {
    // As a static control draws it (DrawText), which is what the layout's texts are drawn by.
    RECT box{0, 0, 0, 0};
    const std::wstring wide(text.begin(), text.end());
    WithFont(px, bold, [&] {
      DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &box,
                DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
    });
    return static_cast<int>(box.right - box.left);
  }
  int WrappedLines(std::u16string_view text, int width, int px, bool bold) const override {
    // As a static control wraps it: DrawText with word breaks.
    RECT box{0, 0, std::max(1, width), 0};
    TEXTMETRICW metrics{};
    const std::wstring wide(text.begin(), text.end());
    WithFont(px, bold, [&] {
      GetTextMetricsW(dc_, &metrics);
      DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &box,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    });
    const int line = std::max<int>(1, metrics.tmHeight);
    return std::max(1, static_cast<int>((box.bottom - box.top + line / 2) / line));
  }

 private:
  template <class F>
  void WithFont(int px, bool bold, F&& use) const {
    // One font per size for the whole layout: it measures many texts at a few sizes.
    HFONT& made = fonts_[std::make_pair(px, bold)];
    if (made == nullptr) {
      LOGFONTW font = face_;
      font.lfHeight = -std::max(1, px);
      font.lfWidth = 0;
      font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
      made = CreateFontIndirectW(&font);
    }
    if (made == nullptr) return;
    const HGDIOBJ old = SelectObject(dc_, made);
    use();
    SelectObject(dc_, old);
  }

  HWND window_;
  LOGFONTW face_;
  presenter::Language language_;
  int normalPx_;
  HDC dc_;
  mutable std::map<std::pair<int, bool>, presenter::GlyphHeights> glyphs_;
  mutable std::map<std::pair<int, bool>, HFONT> fonts_;
};

}  // namespace

// A thread that tells the window when a platform object (a hotplug watcher's pending events) is
// ready, so that the UI thread takes them even while a message box or the file dialog runs its
// own message loop. After each notice it waits until the window has taken what was ready.
//
// It is stopped through a wake signal of its own rather than a std::stop_token: with MinGW's
// GCC 12 a stop callback that is being destroyed while a stop request runs it can miss the
// request's wake-up and wait for ever.
class ObjectWatch {
 public:
  ObjectWatch(link::Waitable object, HWND window)
      : thread_([this, object, window] { Loop(object, window); }) {}
  ~ObjectWatch() {
    stop_.Raise();
    thread_.join();
  }
  ObjectWatch(const ObjectWatch&) = delete;
  ObjectWatch& operator=(const ObjectWatch&) = delete;

  // The UI thread has run the ready call: watch again.
  void Taken() { taken_.Raise(); }

 private:
  void Loop(link::Waitable object, HWND window) {
    for (;;) {
      const std::array ready{object, stop_.waitable()};
      const link::WaitAnyResult r = link::WaitAny(ready, link::kNoLimit);
      // A wait that fails cannot be waited on again: hotplug then goes unheard, as without a
      // watcher (Refresh still finds the programmer).
      if (r.outcome != link::WaitAnyOutcome::Ready || r.index != 0) return;
      if (!PostMessageW(window, kWatchReady, 0, 0)) return;
      const std::array taken{taken_.waitable(), stop_.waitable()};
      if (link::WaitAny(taken, link::kNoLimit).index != 0 || stop_.Raised()) return;
      taken_.Clear();
    }
  }

  link::WakeSignal stop_;
  link::WakeSignal taken_;
  std::thread thread_;  // last: started once the signals exist
};

Win32View::Win32View(HINSTANCE instance, const presenter::DialogTemplate& dialog, Options options)
    : instance_(instance),
      dialog_(dialog),
      options_(std::move(options)),
      strings_(instance, options_.language),
      nextOneShot_(kFirstOneShot) {
  const DialogTemplateBuffer buffer(dialog, DialogRole::MainWindow,
                                    [this](presenter::MsgId id) { return strings_.Text(id); });
  hwnd_ = CreateDialogIndirectParamW(instance_, buffer.get(), nullptr, &Win32View::DialogProc,
                                     reinterpret_cast<LPARAM>(this));
  if (hwnd_ == nullptr) return;

  bigIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_TESSALINE), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                           LR_DEFAULTCOLOR));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_TESSALINE), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (bigIcon_) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  if (smallIcon_) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  AddSystemMenuItems();
  UseLargeText();
  for (const presenter::ControlTemplate& c : dialog_.controls) {
    if (c.kind != ControlKind::ComboBox || !c.visible) continue;
    const HWND shown =
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, 0, 0,
                        0, 0, hwnd_, nullptr, instance_, nullptr);
    if (shown != nullptr) lockedTexts_[c.id] = shown;
  }
  if (dialog_.layout != nullptr) {
    // Never larger than the work area of the screen it opens on, and centred there.
    RECT frame{};
    GetWindowRect(hwnd_, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
      const RECT& work = monitor.rcWork;
      const int w = std::min<int>(frame.right - frame.left, work.right - work.left);
      const int h = std::min<int>(frame.bottom - frame.top, work.bottom - work.top);
      SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - w) / 2,
                   work.top + (work.bottom - work.top - h) / 2, w, h,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  ApplyLayout();
}

Win32View::~Win32View() {
  watch_.reset();
  if (hwnd_ != nullptr) {
    for (const auto& [id, call] : oneShots_) KillTimer(hwnd_, id);
    SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
    DestroyWindow(hwnd_);
  }
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  if (largeFont_) DeleteObject(largeFont_);
  for (std::size_t role = 1; role < roleFonts_.size(); ++role) {
    if (roleFonts_[role]) DeleteObject(roleFonts_[role]);
  }
  for (HBRUSH brush : shadeBrushes_) {
    if (brush) DeleteObject(brush);
  }
}

void Win32View::AddSystemMenuItems() {
  HMENU menu = GetSystemMenu(hwnd_, FALSE);
  if (menu == nullptr) return;
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AddMenuItems(menu);
}

void Win32View::AddMenuItems(HMENU menu) const {
  const std::u16string about = strings_.Text(presenter::MsgId::AboutMenuItem);
  if (!about.empty()) AppendMenuW(menu, MF_STRING, presenter::kIdmAboutBox, Wide(about).c_str());
  for (const presenter::MenuItem& item : dialog_.menu) {
    AppendMenuW(menu, MF_STRING, item.command, Wide(strings_.Text(item.text)).c_str());
  }
}

bool Win32View::IsMenuCommand(unsigned command) const {
  if (command == presenter::kIdmAboutBox) return true;
  return std::any_of(
      dialog_.menu.begin(), dialog_.menu.end(),
      [command](const presenter::MenuItem& item) { return item.command == command; });
}

void Win32View::UseLargeText() {
  // To be read from a distance, across the bench: the window's font, larger and bold.
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
  LOGFONTW large{};
  if (font == nullptr || GetObjectW(font, sizeof large, &large) == 0) return;
  large.lfHeight = large.lfHeight * 8 / 5;
  large.lfWeight = FW_BOLD;
  for (const presenter::ControlTemplate& c : dialog_.controls) {
    if (!(c.flags & presenter::kLargeText) || c.id == presenter::kIdStatic) continue;
    if (largeFont_ == nullptr) largeFont_ = CreateFontIndirectW(&large);
    if (largeFont_ == nullptr) return;
    SendMessageW(control(c.id), WM_SETFONT, reinterpret_cast<WPARAM>(largeFont_), FALSE);
  }
}

HFONT Win32View::RoleFont(int px, bool bold) const {
  // The window's face, `px` pixels high (the character height).
  LOGFONTW font{};
  const HFONT windowFont = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
  if (windowFont == nullptr || GetObjectW(windowFont, sizeof font, &font) == 0) return nullptr;
  font.lfHeight = -px;
  font.lfWidth = 0;
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  return CreateFontIndirectW(&font);
}

bool Win32View::IsPathText(int id) const {
  return std::any_of(dialog_.controls.begin(), dialog_.controls.end(), [id](const auto& c) {
    return c.id == id && (c.flags & presenter::kPathText) != 0;
  });
}

void Win32View::ShowPathText(int id) {
  const HWND c = control(id);
  const auto it = pathTexts_.find(id);
  if (c == nullptr || it == pathTexts_.end()) return;
  const std::u16string& whole = it->second;
  RECT room{};
  GetClientRect(c, &room);
  const HDC dc = GetDC(c);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
  // As the static control draws it.
  const std::u16string shown = presenter::ShortenedPaths(whole, [&](std::u16string_view text) {
    RECT box{0, 0, 0, 0};
    const std::wstring wide(text.begin(), text.end());
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
    return box.right - box.left <= room.right - room.left;
  });
  SelectObject(dc, old);
  ReleaseDC(c, dc);
  if (WindowText(c) != shown) SetWindowTextW(c, Wide(shown).c_str());

  if (tooltip_ == nullptr) {
    tooltip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance_, nullptr);
    if (tooltip_ == nullptr) return;
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 1000);
  }
  // The whole of it where it had to be shortened; an empty tip is never shown.
  std::wstring tip = shown == whole ? std::wstring() : Wide(whole);
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(c);
  tool.lpszText = tip.data();
  const bool added = !tipped_.insert(id).second;
  SendMessageW(tooltip_, added ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0,
               reinterpret_cast<LPARAM>(&tool));
}

void Win32View::ShowLockedText(int id) {
  const auto it = lockedTexts_.find(id);
  const HWND combo = control(id);
  if (it == lockedTexts_.end() || combo == nullptr) return;
  const HWND shown = it->second;
  if (IsWindowEnabled(combo) != FALSE) {
    ShowWindow(shown, SW_HIDE);
    ShowWindow(combo, SW_SHOWNA);
    return;
  }
  // A disabled list holds a locked choice that the operator must read: the system would grey
  // its text, so a plain text in the window's colours stands in its place, in its font.
  const std::wstring text = Wide(WindowText(combo));
  SetWindowTextW(shown, text.c_str());
  SendMessageW(shown, WM_SETFONT, SendMessageW(combo, WM_GETFONT, 0, 0), FALSE);
  RECT r{};
  GetWindowRect(combo, &r);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(shown, combo, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ShowWindow(combo, SW_HIDE);
  InvalidateRect(shown, nullptr, TRUE);
}

void Win32View::ApplyLayout() {
  if (dialog_.layout == nullptr || hwnd_ == nullptr) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  if (client.right <= 0 || client.bottom <= 0) return;  // minimized
  LOGFONTW windowFont{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)), sizeof windowFont,
             &windowFont);
  int normalPx = std::abs(windowFont.lfHeight);
  if (windowFont.lfHeight > 0) {
    // A cell height: the character height is a little less.
    normalPx = normalPx * 7 / 8;
  }
  const GdiMeasure measure(hwnd_, windowFont, options_.language, std::max(normalPx, 8));
  const presenter::Placement placement = dialog_.layout(client.right, client.bottom, measure);
  minClient_ = {placement.minWidth, placement.minHeight};

  // The fonts first: the window's own for Normal, the others made anew when their size changed
  // (the old ones are deleted once no control uses them).
  const HFONT windowHandle = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
  std::array<HFONT, static_cast<std::size_t>(presenter::FontRole::kCount)> fonts{};
  std::vector<HFONT> unused;
  for (std::size_t role = 0; role < fonts.size(); ++role) {
    fonts[role] = windowHandle;
    if (static_cast<presenter::FontRole>(role) == presenter::FontRole::Normal) continue;
    if (roleFonts_[role] == nullptr || roleFontPx_[role] != placement.fontPx[role]) {
      if (const HFONT made =
              RoleFont(placement.fontPx[role], IsBold(static_cast<presenter::FontRole>(role)))) {
        if (roleFonts_[role] != nullptr) unused.push_back(roleFonts_[role]);
        roleFonts_[role] = made;
        roleFontPx_[role] = placement.fontPx[role];
      }
    }
    if (roleFonts_[role] != nullptr) fonts[role] = roleFonts_[role];
  }
  HDWP moves = BeginDeferWindowPos(static_cast<int>(placement.controls.size()));
  for (const presenter::PlacedControl& placed : placement.controls) {
    const HWND c = control(placed.id);
    if (c == nullptr) continue;
    const HFONT font = fonts[static_cast<std::size_t>(placed.font)];
    if (reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)) != font) {
      SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    int height = placed.rect.h;
    if (IsClass(c, L"ComboBox")) {
      // Its height is the height with the list open: ten rows below the field.
      height = placed.rect.h * 11;
      SendMessageW(c, CB_SETMINVISIBLE, 10, 0);
    }
    if (moves != nullptr) {
      moves = DeferWindowPos(moves, c, nullptr, placed.rect.x, placed.rect.y, placed.rect.w, height,
                             SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      SetWindowPos(c, nullptr, placed.rect.x, placed.rect.y, placed.rect.w, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (moves != nullptr) EndDeferWindowPos(moves);
  for (const auto& [id, shown] : lockedTexts_) {
    if (IsWindowVisible(shown)) ShowLockedText(id);
  }
  for (const auto& [id, whole] : pathTexts_) ShowPathText(id);
  for (HFONT font : unused) DeleteObject(font);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// --- The message loop
// ------------------------------------------------------------------------------

std::string Win32View::Placement() const {
  if (!placementAtEnd_.empty()) return placementAtEnd_;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (hwnd_ == nullptr || !GetWindowPlacement(hwnd_, &placement)) return {};
  return std::string(reinterpret_cast<const char*>(&placement), sizeof placement);
}

void Win32View::RestorePlacement(const std::string& kept) {
  WINDOWPLACEMENT placement{};
  if (hwnd_ == nullptr || kept.size() != sizeof placement) return;
  std::memcpy(&placement, kept.data(), sizeof placement);
  if (placement.length != sizeof placement) return;
  // The normal size and place now, with the window still hidden; maximized (or not) as Run shows
  // it, so that showing it does not undo what the placement said.
  showMaximized_ = placement.showCmd == SW_SHOWMAXIMIZED;
  placement.showCmd = SW_HIDE;
  placement.flags = 0;
  SetWindowPlacement(hwnd_, &placement);
}

int Win32View::Run() {
  ShowWindow(hwnd_, showMaximized_ ? SW_SHOWMAXIMIZED : SW_SHOW);
  MSG msg;
  while (!ended_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;  // WM_QUIT, or no queue to read
    DispatchOne(msg);
  }
  return endCode_;
}

bool Win32View::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  if (!ended_ && !IsWindowVisible(hwnd_))
    ShowWindow(hwnd_, showMaximized_ ? SW_SHOWMAXIMIZED : SW_SHOW);
  const auto deadline = Clock::now() + limit;
  MSG msg;
  for (;;) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchOne(msg);
      if (done()) return true;
    }
    if (done()) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

void Win32View::DispatchOne(MSG& msg) {
  if (TakeKey(msg)) return;
  if (hwnd_ != nullptr && IsDialogMessageW(hwnd_, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

bool Win32View::TakeKey(const MSG& msg) {
  if (hwnd_ == nullptr) return false;
  if (msg.message == WM_SYSKEYDOWN && msg.hwnd == hwnd_ && GetFocus() == nullptr &&
      !(HIWORD(msg.lParam) & KF_ALTDOWN)) {
    // No control has the focus (the one that had it was disabled during a command, or hidden):
    // Windows then gives every key to the active window as a system key. The focus goes back
    // into the window for the keys that follow, and this one is the window's as usual.
    SendMessageW(hwnd_, WM_NEXTDLGCTL, 0, FALSE);
  } else if (msg.message != WM_KEYDOWN || (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd))) {
    return false;
  }
  switch (msg.wParam) {
    case VK_ESCAPE:
      // The open chip list closes on Escape, as lists do; otherwise Escape is the window's.
      if (ChipListOpen()) return false;
      if (events_) events_->OnEscape();
      return true;
    case VK_F1:
      // Taken here, so that it does not also come back as WM_HELP.
      if (events_ && !frozen_) events_->OnSysCommand(presenter::kIdmAboutBox);
      return true;
    default:
      break;
  }
  // The application's keys (the demo's unplug key) work during a command too.
  if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_SHIFT) >= 0) return false;
  for (const auto& [key, call] : keys_) {
    if (key == msg.wParam) {
      call();
      return true;
    }
  }
  return false;
}

bool Win32View::ChipListOpen() const {
  for (const presenter::ControlTemplate& c : dialog_.controls) {
    if (c.kind == ControlKind::ComboBox &&
        SendMessageW(control(c.id), CB_GETDROPPEDSTATE, 0, 0) != FALSE) {
      return true;
    }
  }
  return false;
}

INT_PTR CALLBACK Win32View::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    reinterpret_cast<Win32View*>(lParam)->hwnd_ = hwnd;
    return FALSE;  // the presenter puts the focus where it belongs
  }
  auto* view = reinterpret_cast<Win32View*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return view ? view->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR Win32View::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommandMessage(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_SYSCOMMAND:
      if (IsMenuCommand(static_cast<unsigned>(wParam & 0xFFF0))) {
        if (events_) events_->OnSysCommand(static_cast<unsigned>(wParam));
        return TRUE;
      }
      return FALSE;  // Close in the system menu arrives as WM_CLOSE
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      const HBRUSH brush = Colours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam),
                                   message == WM_CTLCOLOREDIT);
      if (brush == nullptr) return FALSE;
      return reinterpret_cast<INT_PTR>(brush);
    }
    case WM_CLOSE:
      if (events_) events_->OnCloseBox();
      return TRUE;
    case WM_QUERYENDSESSION:
      // The window never holds up a logoff or shutdown; it stops what runs once the session
      // really ends (another program may still refuse it).
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_ENDSESSION:
      // Windows may end the process once this returns: what runs is cancelled and its records
      // written first, within the few seconds that Windows allows.
      if (wParam != FALSE && events_ && !ended_) {
        events_->OnEndSession();
        RunUntil([this] { return ended_; }, kEndOfSessionLimit);
      }
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) ApplyLayout();
      return FALSE;
    case WM_GETMINMAXINFO:
      if (dialog_.layout != nullptr && minClient_.cx > 0) {
        RECT frame{0, 0, minClient_.cx, minClient_.cy};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        return TRUE;
      }
      return FALSE;
    case WM_CONTEXTMENU:
      OnContextMenu(lParam);
      return TRUE;
    case WM_HELP:
      // F1 where the window's own loop does not see the key first (in a nested loop).
      if (events_ && !frozen_) events_->OnSysCommand(presenter::kIdmAboutBox);
      return TRUE;
    case WM_TIMER: {
      const UINT_PTR id = wParam;
      if (id >= kFirstOneShot) {
        KillTimer(hwnd_, id);
        const auto it = oneShots_.find(id);
        if (it == oneShots_.end()) return TRUE;
        const std::function<void()> call = std::move(it->second);
        oneShots_.erase(it);
        if (!ended_) call();
      } else if (events_) {
        events_->OnTimer(static_cast<int>(id));
      }
      return TRUE;
    }
    case kRunPosted:
      RunPosted();
      return TRUE;
    case kWatchReady: {
      // A copy: the call may end the watch (and so this function object) while it runs.
      const std::function<void()> ready = ready_;
      if (ready) ready();
      if (watch_) watch_->Taken();
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void Win32View::OnCommandMessage(int id, int code, HWND from) {
  if (events_ == nullptr) return;
  if (from == nullptr) {
    // Enter with no push button focused comes as IDOK from the dialog manager: it never ends the
    // run. In the chip list's text field it ends the typing, as leaving the field does; in a
    // one-line edit it is the presenter's (a barcode scanner ends with it).
    if (id == IDOK && !frozen_) {
      const HWND focus = GetFocus();
      for (const presenter::ControlTemplate& c : dialog_.controls) {
        if (c.kind == ControlKind::ComboBox && focus != nullptr &&
            (focus == control(c.id) || IsChild(control(c.id), focus))) {
          events_->OnCommand(c.id, Notification::EditDone);
        } else if (c.kind == ControlKind::Edit && focus != nullptr && focus == control(c.id)) {
          events_->OnCommand(c.id, Notification::Entered);
        }
      }
    }
    return;
  }
  const presenter::ControlTemplate* c = presenter::FindControl(dialog_, id);
  if (c == nullptr) return;
  switch (c->kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      if (code == BN_CLICKED) events_->OnCommand(id, Notification::Clicked);
      return;
    case ControlKind::Edit:
    case ControlKind::MultiLineEdit:
      if (code == EN_CHANGE) events_->OnCommand(id, Notification::Changed);
      return;
    case ControlKind::ComboBox:
      if (code == CBN_KILLFOCUS) events_->OnCommand(id, Notification::EditDone);
      return;
    default:
      return;
  }
}

void Win32View::OnContextMenu(LPARAM lParam) {
  if (events_ == nullptr || frozen_) return;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  AddMenuItems(menu);
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (lParam == -1) {
    // From the keyboard (Shift+F10, the menu key): at the window's top left corner.
    at = {0, 0};
    ClientToScreen(hwnd_, &at);
  }
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(
      menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, hwnd_, nullptr));
  DestroyMenu(menu);
  if (chosen != 0 && events_) events_->OnSysCommand(chosen);
}

// --- Controls
// --------------------------------------------------------------------------------------

std::u16string Win32View::GetText(int id) const {
  if (const auto it = pathTexts_.find(id); it != pathTexts_.end()) return it->second;
  return WindowText(control(id));
}

void Win32View::SetText(int id, std::u16string_view text) {
  const HWND c = control(id);
  if (c == nullptr) return;
  if (IsPathText(id)) {
    if (const auto it = pathTexts_.find(id); it != pathTexts_.end() && it->second == text) return;
    pathTexts_[id] = std::u16string(text);
    ShowPathText(id);
    return;
  }
  // As the data exchange does: an unchanged text is left alone (no change notice, caret kept).
  if (WindowText(c) == text) return;
  SetWindowTextW(c, Wide(text).c_str());
  if (IsWindowEnabled(c) == FALSE) ShowLockedText(id);
}

void Win32View::Enable(int id, bool enable) {
  if (frozen_) {
    const auto it = enabledBeforeFreeze_.find(id);
    if (it != enabledBeforeFreeze_.end()) {
      it->second = enable;
      return;
    }
  }
  if (const HWND c = control(id)) EnableWindow(c, enable ? TRUE : FALSE);
  ShowLockedText(id);
}

void Win32View::SetReadOnly(int id, bool readOnly) {
  const HWND c = control(id);
  if (c == nullptr) return;
  SendMessageW(c, EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
  // Tab passes it by while it is read-only.
  const LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
  SetWindowLongPtrW(c, GWL_STYLE, readOnly ? style & ~WS_TABSTOP : style | WS_TABSTOP);
  if (!readOnly) return;
  if (GetFocus() == c) SendMessageW(hwnd_, WM_NEXTDLGCTL, 0, FALSE);
  // A text longer than the field shows its start, not the end the caret was left at.
  SendMessageW(c, EM_SETSEL, 0, 0);
  SendMessageW(c, EM_SCROLLCARET, 0, 0);
}

bool Win32View::GetCheck(int id) const {
  return SendMessageW(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32View::SetCheck(int id, bool checked) {
  SendMessageW(control(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32View::SetItems(int id, const std::vector<std::u16string>& items) {
  const HWND c = control(id);
  if (c == nullptr) return;
  SendMessageW(c, CB_RESETCONTENT, 0, 0);
  for (const std::u16string& item : items) {
    SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
  }
  FitListRows(id);
}

void Win32View::FitListRows(int id) {
  const presenter::ControlTemplate* c = presenter::FindControl(dialog_, id);
  const HWND combo = control(id);
  if (c == nullptr || combo == nullptr || dialog_.layout != nullptr) return;
  // Common controls 6 size the open list by a number of rows (30 unless told), not by the
  // control's height: the rows that the template's open height holds below the text field.
  RECT open{0, 0, c->w, c->h};
  MapDialogRect(hwnd_, &open);
  RECT closed{};
  GetWindowRect(combo, &closed);
  const LRESULT row = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
  if (row <= 0) return;
  const long rows = std::max<long>(1, (open.bottom - (closed.bottom - closed.top)) / row);
  SendMessageW(combo, CB_SETMINVISIBLE, static_cast<WPARAM>(rows), 0);
}

int Win32View::GetSelection(int id) const {
  const LRESULT index = SendMessageW(control(id), CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

void Win32View::SetSelection(int id, int index) {
  // -1, or an index past the list, selects nothing and empties the text field.
  SendMessageW(control(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  if (IsWindowEnabled(control(id)) == FALSE) ShowLockedText(id);
}

void Win32View::SetProgressRange(int id, int lower, int upper) {
  SendMessageW(control(id), PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void Win32View::SetProgress(int id, int position) {
  // The bar keeps a position within its range: one below shows it empty, one above full.
  SendMessageW(control(id), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32View::Focus(int id, bool selectAll) {
  const HWND c = control(id);
  if (c == nullptr) return;
  if (frozen_) {
    focusBeforeFreeze_ = c;
    return;
  }
  // Through the dialog manager, so that the default button follows the focus.
  SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
  if (IsClass(c, L"Edit")) SendMessageW(c, EM_SETSEL, selectAll ? 0 : static_cast<WPARAM>(-1), -1);
}

void Win32View::SetTone(int id, presenter::Tone tone) {
  const HWND c = control(id);
  if (c == nullptr) return;
  if (tone == presenter::Tone::Normal) {
    tones_.erase(id);
  } else {
    tones_[id] = tone;
  }
  InvalidateRect(c, nullptr, TRUE);
}

void Win32View::SetShade(int id, presenter::Shade shade) {
  const HWND c = control(id);
  if (c == nullptr) return;
  const auto it = shades_.find(id);
  if (it != shades_.end() && it->second == shade) return;
  shades_[id] = shade;
  InvalidateRect(c, nullptr, TRUE);
}

void Win32View::Beep() { MessageBeep(MB_ICONWARNING); }

HBRUSH Win32View::Colours(HDC dc, HWND control, bool editable) {
  if (const auto shaded = shades_.find(GetDlgCtrlID(control)); shaded != shades_.end()) {
    // A tile and the texts on it: the shade's background, and the text colour that reads on it.
    const presenter::ShadeColours colours = presenter::ColoursOf(shaded->second);
    const COLORREF background =
        RGB(colours.background.r, colours.background.g, colours.background.b);
    HBRUSH& brush = shadeBrushes_[static_cast<std::size_t>(shaded->second)];
    if (brush == nullptr) brush = CreateSolidBrush(background);
    SetTextColor(dc, RGB(colours.text.r, colours.text.g, colours.text.b));
    SetBkColor(dc, background);
    return brush;
  }
  const auto it = tones_.find(GetDlgCtrlID(control));
  if (it == tones_.end()) return nullptr;
  // The green and red of success and failure, dark enough to read on the window's grey.
  SetTextColor(dc,
               it->second == presenter::Tone::Good ? RGB(0x1B, 0x7A, 0x2E) : RGB(0xC6, 0x28, 0x28));
  const int background = editable ? COLOR_WINDOW : COLOR_BTNFACE;
  SetBkColor(dc, GetSysColor(background));
  return GetSysColorBrush(background);
}

void Win32View::SetInputFrozen(bool frozen) {
  if (frozen == frozen_) return;
  if (frozen) {
    focusBeforeFreeze_ = GetFocus();
    enabledBeforeFreeze_.clear();
    for (const presenter::ControlTemplate& c : dialog_.controls) {
      // The progress bar keeps moving; hidden controls take no input anyway.
      if (c.id == presenter::kIdStatic || !c.visible || c.kind == ControlKind::ProgressBar ||
          c.kind == ControlKind::GroupBox) {
        continue;
      }
      const HWND w = control(c.id);
      enabledBeforeFreeze_[c.id] = IsWindowEnabled(w) != FALSE;
      EnableWindow(w, FALSE);
    }
    frozen_ = true;
    return;
  }
  frozen_ = false;
  for (const auto& [id, enabled] : enabledBeforeFreeze_) {
    EnableWindow(control(id), enabled ? TRUE : FALSE);
  }
  enabledBeforeFreeze_.clear();
  const HWND focus = std::exchange(focusBeforeFreeze_, nullptr);
  if (focus != nullptr && IsChild(hwnd_, focus) && IsWindowEnabled(focus)) {
    SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
  }
}

// --- Dialogs
// ---------------------------------------------------------------------------------------

void Win32View::ShowMessage(std::u16string_view text, presenter::MessageIcon icon) {
  const UINT style = MB_OK | (icon == presenter::MessageIcon::Warning ? MB_ICONWARNING : 0);
  MessageBoxW(hwnd_, Wide(text).c_str(), Wide(options_.appName).c_str(), style);
}

bool Win32View::AskToStop(std::u16string_view question) {
  // "No" (go on) is the default: stopping must be chosen.
  stopQuestionOpen_ = true;
  const int answer = MessageBoxW(hwnd_, Wide(question).c_str(), Wide(options_.appName).c_str(),
                                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  stopQuestionOpen_ = false;
  return answer == IDYES;
}

void Win32View::CloseStopQuestion() {
  if (!stopQuestionOpen_) return;
  // The message box is a dialog of this thread owned by the window: answered "No" (go on).
  struct Find {
    HWND owner;
    HWND box;
  } find{hwnd_, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lParam) -> BOOL {
        auto& f = *reinterpret_cast<Find*>(lParam);
        if (GetWindow(w, GW_OWNER) != f.owner || !IsClass(w, L"#32770")) return TRUE;
        f.box = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&find));
  if (find.box != nullptr) PostMessageW(find.box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
}

bool Win32View::Ask(std::u16string_view question, std::u16string_view yes, std::u16string_view no) {
  // One question at a time, and none once the run has ended.
  if (question_ != nullptr || ended_) return false;
  // The buttons in the presenter's words, in a box of our own: the dialog manager's Escape and
  // Enter, and centred on the window.
  const DialogTemplateBuffer box(QuestionTemplate(), DialogRole::OwnedBox,
                                 [this](presenter::MsgId id) { return strings_.Text(id); });
  QuestionTexts texts{Wide(options_.appName), Wide(question), Wide(yes), Wide(no), &question_};
  const INT_PTR chosen = DialogBoxIndirectParamW(instance_, box.get(), hwnd_, QuestionProc,
                                                 reinterpret_cast<LPARAM>(&texts));
  question_ = nullptr;
  return chosen == IDYES;
}

std::optional<std::u16string> Win32View::AskSecret(std::u16string_view question,
                                                   std::u16string_view ok,
                                                   std::u16string_view cancel) {
  if (question_ != nullptr || ended_) return std::nullopt;
  const DialogTemplateBuffer box(SecretTemplate(), DialogRole::OwnedBox,
                                 [this](presenter::MsgId id) { return strings_.Text(id); });
  SecretTexts texts{Wide(options_.appName), Wide(question), Wide(ok), Wide(cancel), &question_, {}};
  const INT_PTR chosen = DialogBoxIndirectParamW(instance_, box.get(), hwnd_, SecretProc,
                                                 reinterpret_cast<LPARAM>(&texts));
  question_ = nullptr;
  std::optional<std::u16string> typed;
  if (chosen == IDOK) typed = std::u16string(texts.typed.begin(), texts.typed.end());
  std::fill(texts.typed.begin(), texts.typed.end(), L'\0');
  return typed;
}

std::wstring FileFilterText(const std::vector<presenter::FileKind>& kinds) {
  // Pairs of strings, each ended by a NUL, the list by another: the name shown, then the
  // patterns separated by semicolons ("*" is "*.*" to the dialog).
  std::wstring filter;
  for (const presenter::FileKind& kind : kinds) {
    filter += Wide(kind.name);
    filter += L'\0';
    for (std::size_t i = 0; i < kind.patterns.size(); ++i) {
      if (i > 0) filter += L';';
      filter += kind.patterns[i] == u"*" ? std::wstring(L"*.*") : Wide(kind.patterns[i]);
    }
    filter += L'\0';
  }
  filter += L'\0';
  return filter;
}

std::optional<std::filesystem::path> Win32View::ChooseFile(
    const std::vector<presenter::FileKind>& kinds) {
  if (options_.chooseFile) return options_.chooseFile(hwnd_);
  const std::wstring filter = FileFilterText(kinds);
  // Long paths included: the buffer holds the longest path the file dialog can return.
  std::wstring file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd_;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrFilter = kinds.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  // No default extension, no initial name; the working directory stays where it was (the
  // diagnostic dumps are written there).
  ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST |
              OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&ofn)) return std::nullopt;
  file.resize(file.find(L'\0'));
  return std::filesystem::path(file);
}

void Win32View::ShowAbout() {
  // One About box at a time, and none once the run has ended.
  if (about_ != nullptr || ended_) return;
  const DialogTemplateBuffer about(presenter::AboutTemplate(), DialogRole::OwnedBox,
                                   [this](presenter::MsgId id) { return strings_.Text(id); });
  DialogBoxIndirectParamW(instance_, about.get(), hwnd_, AboutProc,
                          reinterpret_cast<LPARAM>(&about_));
  about_ = nullptr;
}

// --- The run
// ---------------------------------------------------------------------------------------

void Win32View::EndRun(int endCode) {
  if (ended_) return;
  ended_ = true;
  endCode_ = endCode;
  // A box of the window's own still open would hold the message loop that returns from Run.
  if (about_ != nullptr) EndDialog(about_, IDCANCEL);
  if (question_ != nullptr) EndDialog(question_, IDNO);
  // The placement as the operator sees it: a hidden window's would not say maximized everywhere.
  placementAtEnd_.clear();
  placementAtEnd_ = Placement();
  ShowWindow(hwnd_, SW_HIDE);
  PostMessageW(hwnd_, WM_NULL, 0, 0);  // wakes the message loop, which then returns
}

void Win32View::Post(std::function<void()> call) {
  {
    std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(call));
  }
  PostMessageW(hwnd_, kRunPosted, 0, 0);
}

void Win32View::RunPosted() {
  // One call at a time: a call that opens a message box lets the box's loop run the calls after
  // it, in order, and nothing is left behind for this one to run twice.
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(postMutex_);
      if (posted_.empty()) return;
      call = std::move(posted_.front());
      posted_.pop_front();
    }
    // Once the run has ended, what is still queued is dropped.
    if (!ended_) call();
  }
}

int Win32View::StartTimer(std::chrono::milliseconds interval) {
  const int id = nextTimer_++;
  SetTimer(hwnd_, static_cast<UINT_PTR>(id),
           static_cast<UINT>(
               std::clamp<long long>(interval.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM)),
           nullptr);
  return id;
}

void Win32View::StopTimer(int timerId) { KillTimer(hwnd_, static_cast<UINT_PTR>(timerId)); }

void Win32View::RunAfter(std::chrono::milliseconds delay, std::function<void()> call) {
  const UINT_PTR id = nextOneShot_++;
  oneShots_[id] = std::move(call);
  SetTimer(hwnd_, id,
           static_cast<UINT>(
               std::clamp<long long>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM)),
           nullptr);
}

void Win32View::AddCtrlShiftKey(UINT key, std::function<void()> call) {
  keys_.emplace_back(key, std::move(call));
}

void Win32View::Watch(link::Waitable object, std::function<void()> ready) {
  Unwatch();
  if (!object.valid()) return;
  ready_ = std::move(ready);
  watch_ = std::make_unique<ObjectWatch>(object, hwnd_);
}

void Win32View::Unwatch() {
  watch_.reset();  // stops and joins its thread
  ready_ = nullptr;
}

presenter::Language UserInterfaceLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_ENGLISH ? presenter::Language::English
                                                                   : presenter::Language::Chinese;
}

}  // namespace tessaline::win32
