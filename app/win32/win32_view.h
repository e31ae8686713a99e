#pragma once
// The operator window on Windows: a view of the presenter (presenter/view.h) made of the Windows
// dialog manager's own controls. The window is built from the template table through an
// in-memory dialog template, its words come from the executable's string tables, and it forwards
// what the operator does to the presenter by control id. It decides nothing itself.
//
// Everything runs on the thread that made the view (the UI thread), except Post, which any
// thread may call: the call is queued and a window message tells the UI thread to run it.

#include <windows.h>

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/win32/string_table.h"
#include "presenter/view.h"
#include "presenter/window_template.h"

namespace tessaline::win32 {

class ObjectWatch;

class Win32View final : public presenter::View {
 public:
  struct Options {
    presenter::Language language = presenter::Language::Chinese;
    // The caption of every message box: the executable's name without its extension.
    std::u16string appName = u"tessaline";
    // The open-file dialog; when empty, the platform's own (GetOpenFileNameW). Tests answer in
    // place of the operator here.
    std::function<std::optional<std::filesystem::path>(HWND owner)> chooseFile;
  };

  // Creates the window from `dialog` (hidden until Run). `instance` holds the resources: icon,
  // string tables and manifest.
  Win32View(HINSTANCE instance, const presenter::DialogTemplate& dialog, Options options);
  ~Win32View() override;
  Win32View(const Win32View&) = delete;
  Win32View& operator=(const Win32View&) = delete;

  HWND window() const { return hwnd_; }
  HWND control(int id) const { return GetDlgItem(hwnd_, id); }

  // The window's size and place, maximized or not, as the operator left it (WINDOWPLACEMENT's
  // bytes; taken as the run ends, before the window is hidden), and given back before Run: Run
  // shows it so.
  std::string Placement() const;
  void RestorePlacement(const std::string& kept);

  // Shows the window and runs its messages until EndRun; returns the end code.
  int Run();
  // Runs the window's messages (the window shown) until `done` holds or `limit` passes; false
  // when the limit passed first.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
  bool Ended() const { return ended_; }
  int endCode() const { return endCode_; }

  // For the application: `call` once on the UI thread after `delay`, and a key with Ctrl and
  // Shift held that runs `call` whenever the window has the keyboard, during a command too (the
  // demo unplugs its programmer in the middle of a download).
  void RunAfter(std::chrono::milliseconds delay, std::function<void()> call);
  void AddCtrlShiftKey(UINT key, std::function<void()> call);

  // --- presenter::View ---------------------------------------------------------------------------
  void SetEvents(presenter::ViewEvents* events) override { events_ = events; }
  std::u16string GetText(int id) const override;
  void SetText(int id, std::u16string_view text) override;
  void Enable(int id, bool enable) override;
  void SetReadOnly(int id, bool readOnly) override;
  bool GetCheck(int id) const override;
  void SetCheck(int id, bool checked) override;
  void SetItems(int id, const std::vector<std::u16string>& items) override;
  int GetSelection(int id) const override;
  void SetSelection(int id, int index) override;
  void SetProgressRange(int id, int lower, int upper) override;
  void SetProgress(int id, int position) override;
  void Focus(int id, bool selectAll) override;
  void SetTone(int id, presenter::Tone tone) override;
  void SetShade(int id, presenter::Shade shade) override;
  void Beep() override;
  void SetInputFrozen(bool frozen) override;
  void ShowMessage(std::u16string_view text, presenter::MessageIcon icon) override;
  bool AskToStop(std::u16string_view question) override;
  void CloseStopQuestion() override;
  bool Ask(std::u16string_view question, std::u16string_view yes, std::u16string_view no) override;
  std::optional<std::u16string> AskSecret(std::u16string_view question, std::u16string_view ok,
                                          std::u16string_view cancel) override;
  std::optional<std::filesystem::path> ChooseFile(
      const std::vector<presenter::FileKind>& kinds) override;
  void ShowAbout() override;
  void EndRun(int endCode) override;
  void Post(std::function<void()> call) override;
  int StartTimer(std::chrono::milliseconds interval) override;
  void StopTimer(int timerId) override;
  void Watch(link::Waitable object, std::function<void()> ready) override;
  void Unwatch() override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommandMessage(int id, int code, HWND control);
  void OnContextMenu(LPARAM lParam);
  // The colours of a control's text and background, for WM_CTLCOLOR*; null for the defaults.
  HBRUSH Colours(HDC dc, HWND control, bool editable);
  // The commands of the window's menus: the About item, then the template's items.
  bool IsMenuCommand(unsigned command) const;
  void AddMenuItems(HMENU menu) const;
  void UseLargeText();
  // A template with a layout: every control placed for the client area's size, in its role's
  // font.
  void ApplyLayout();
  HFONT RoleFont(int px, bool bold) const;
  // A disabled list shows its choice as a plain text in its place (lockedTexts_), not greyed.
  void ShowLockedText(int id);
  // A text of paths (presenter::kPathText) as its width lets it be shown, the whole of it in
  // its tooltip when shortened.
  bool IsPathText(int id) const;
  void ShowPathText(int id);
  // Keys the window handles before the dialog manager: Escape, F1 and the application's keys.
  bool TakeKey(const MSG& msg);
  void DispatchOne(MSG& msg);
  void RunPosted();
  void AddSystemMenuItems();
  // The open list of a combo box shows as many rows as the template's height holds.
  void FitListRows(int id);
  bool ChipListOpen() const;

  HINSTANCE instance_;
  const presenter::DialogTemplate& dialog_;
  Options options_;
  StringTable strings_;
  HWND hwnd_ = nullptr;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HFONT largeFont_ = nullptr;               // the template's large type, when it has any
  std::map<int, presenter::Tone> tones_;    // by id; Normal is not kept
  std::map<int, presenter::Shade> shades_;  // by id
  std::array<HBRUSH, 5> shadeBrushes_{};    // by shade, made when first used
  // The layout's fonts by role (the window's own font for Normal), and their pixel heights.
  std::array<HFONT, static_cast<std::size_t>(presenter::FontRole::kCount)> roleFonts_{};
  std::array<int, static_cast<std::size_t>(presenter::FontRole::kCount)> roleFontPx_{};
  SIZE minClient_{};                 // the layout's smallest client area
  std::map<int, HWND> lockedTexts_;  // by the list's id: the text shown while it is disabled
  std::map<int, std::u16string> pathTexts_;  // by id: the whole text of each text of paths
  HWND tooltip_ = nullptr;                   // the texts of paths' tooltips, made when first used
  std::set<int> tipped_;                     // the texts of paths the tooltip has
  presenter::ViewEvents* events_ = nullptr;

  bool frozen_ = false;
  std::map<int, bool> enabledBeforeFreeze_;  // by id; Enable while frozen updates these
  HWND focusBeforeFreeze_ = nullptr;

  HWND about_ = nullptr;     // the About box while it is open
  HWND question_ = nullptr;  // the question (Ask) while it is open
  bool stopQuestionOpen_ = false;
  bool ended_ = false;
  int endCode_ = 0;
  bool showMaximized_ = false;  // from the kept placement, for Run
  std::string placementAtEnd_;

  std::mutex postMutex_;
  std::deque<std::function<void()>> posted_;

  int nextTimer_ = 1;
  UINT_PTR nextOneShot_;
  std::map<UINT_PTR, std::function<void()>> oneShots_;
  std::vector<std::pair<UINT, std::function<void()>>> keys_;

  std::function<void()> ready_;
  std::unique_ptr<ObjectWatch> watch_;
};

// The open-file dialog's filter (OPENFILENAMEW::lpstrFilter) offering `kinds`.
std::wstring FileFilterText(const std::vector<presenter::FileKind>& kinds);

// The language the user's Windows speaks: English when its UI language is English, Chinese
// otherwise (the window's own language).
presenter::Language UserInterfaceLanguage();

}  // namespace tessaline::win32
