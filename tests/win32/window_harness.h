#pragma once
// What the Windows window's tests share: an operator stand-in that answers the boxes the window
// opens (message boxes, the stop question, the About box) as they open and notes what they said,
// and small helpers that act on controls through window messages, as a person's clicks and typing
// reach them.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

namespace tessaline::testing {

inline std::u16string TextOf(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  return std::u16string(text.begin(), text.begin() + std::max(copied, 0));
}

inline std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }

// Readable failure output for UTF-16 texts.
inline std::string Narrow(std::u16string_view text) {
  const std::wstring wide = Wide(text);
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Answers every dialog box that opens on this thread while it lives, except `main`: a question
// (Yes/No) with the next of `answers` (No when none is left), any other box with OK. The answer
// is posted as the box opens and taken by the box's own message loop.
class BoxAnswerer {
 public:
  struct Box {
    std::u16string caption;
    std::u16string text;  // the texts of its static controls, one per line
    bool icon = false;    // it shows an icon
    bool question = false;
    RECT rect{};  // where it opened, in screen coordinates
  };
  // An answer that presses Escape in the box instead of a button.
  static constexpr int kEscape = -1;
  // No answer: the box stays open until the window closes it.
  static constexpr int kLeaveOpen = -2;

  explicit BoxAnswerer(HWND main) : main_(main) {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, &BoxAnswerer::Hook, nullptr, GetCurrentThreadId());
  }
  ~BoxAnswerer() {
    if (hook_) UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

  bool hooked() const { return hook_ != nullptr; }
  bool Saw(std::u16string_view text) const {
    for (const Box& box : boxes) {
      if (box.text.find(text) != std::u16string::npos) return true;
    }
    return false;
  }

  std::vector<Box> boxes;
  std::deque<int> answers;  // IDYES, IDNO, kEscape or kLeaveOpen, for the questions to come

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && current_ != nullptr)
      current_->Opened(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  void Opened(HWND box) {
    wchar_t cls[16] = {};
    GetClassNameW(box, cls, 16);
    if (box == main_ || std::wstring_view(cls) != L"#32770" || answered_ == box) return;
    answered_ = box;
    Box seen;
    seen.caption = TextOf(box);
    for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
      wchar_t childClass[16] = {};
      GetClassNameW(c, childClass, 16);
      if (CompareStringOrdinal(childClass, -1, L"Static", -1, TRUE) != CSTR_EQUAL) continue;
      const LONG style = GetWindowLongW(c, GWL_STYLE);
      if ((style & SS_TYPEMASK) == SS_ICON) {
        // The box is not shown yet: its controls' own visibility counts.
        seen.icon = seen.icon || ((style & WS_VISIBLE) && SendMessageW(c, STM_GETICON, 0, 0) != 0);
        continue;
      }
      const std::u16string text = TextOf(c);
      if (text.empty()) continue;
      if (!seen.text.empty()) seen.text += u'\n';
      seen.text += text;
    }
    int answer = IDOK;
    if (GetDlgItem(box, IDYES) != nullptr) {
      seen.question = true;
      answer = IDNO;
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
    } else if (GetDlgItem(box, IDOK) == nullptr) {
      answer = IDCANCEL;
    }
    GetWindowRect(box, &seen.rect);
    boxes.push_back(std::move(seen));
    if (answer == kLeaveOpen) return;
    if (answer == kEscape) {
      // To the box itself: its dialog manager takes Escape whichever control has the focus.
      PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 1);
      PostMessageW(box, WM_KEYUP, VK_ESCAPE, 0xC0000001);
      return;
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
  }

  static inline BoxAnswerer* current_ = nullptr;
  HWND main_;
  HWND answered_ = nullptr;
  HHOOK hook_ = nullptr;
};

// A click as the button takes it from the mouse; the button must be enabled, as for a person.
inline void Click(HWND button) {
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(IsWindowEnabled(button)) << Narrow(TextOf(button)) << " is disabled";
  SendMessageW(button, BM_CLICK, 0, 0);
}

// Text typed into an edit: the edit tells its window of the change.
inline void Type(HWND edit, std::u16string_view text) { SetWindowTextW(edit, Wide(text).c_str()); }

// A key pressed while `target` has the focus: it goes through the window's message loop.
inline void PressKey(HWND target, WPARAM key) {
  SetFocus(target);
  PostMessageW(target, WM_KEYDOWN, key, 1);
  PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

// A key pressed wherever the focus is now, routed as Windows routes a key press: to the window
// with the focus, or, when no window of the thread has it, to the active window (else `window`)
// as a system key.
inline void PressKeyWhereFocused(HWND window, WPARAM key) {
  const HWND focus = GetFocus();
  const HWND active = GetActiveWindow();
  const HWND target = focus != nullptr ? focus : active != nullptr ? active : window;
  const UINT down = focus != nullptr ? WM_KEYDOWN : WM_SYSKEYDOWN;
  PostMessageW(target, down, key, 1);
  PostMessageW(target, down + 1, key, 0xC0000001);  // WM_KEYUP or WM_SYSKEYUP
}

// Ctrl and Shift held down, as this thread's keyboard state tells them, while it lives.
class CtrlShiftHeld {
 public:
  CtrlShiftHeld() {
    GetKeyboardState(saved_);
    BYTE held[256];
    std::copy(std::begin(saved_), std::end(saved_), held);
    held[VK_CONTROL] = held[VK_LCONTROL] = held[VK_SHIFT] = held[VK_LSHIFT] = 0x80;
    SetKeyboardState(held);
  }
  ~CtrlShiftHeld() { SetKeyboardState(saved_); }
  CtrlShiftHeld(const CtrlShiftHeld&) = delete;
  CtrlShiftHeld& operator=(const CtrlShiftHeld&) = delete;

 private:
  BYTE saved_[256]{};
};

}  // namespace tessaline::testing
