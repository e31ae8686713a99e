// win32_window_driver: acts as the operator on a running tessaline.exe from outside it, through
// window messages to its controls, the way a person's clicks reach them: the end-to-end check of
// the Windows window (scripts/screenshot-windows runs it under wine).
//
//   win32_window_driver download FILE MODEL [zh|en]
//       waits for the window and its simulated programmer, connects, chooses FILE in the
//       platform's own file dialog, selects MODEL, downloads, and prints and closes the message
//       that ends the download; exit code 0 when it was the download-complete message
//   win32_window_driver exit [zh|en]
//       presses Exit
//
// Every wait has a limit; a step that does not happen within it ends the driver with exit code 1
// and a line saying which step.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/win32_text.h"
#include "image/chip_model_table.h"
#include "presenter/catalogue.h"
#include "presenter/window_template.h"

namespace {

using namespace std::chrono_literals;
using tessaline::presenter::Language;
using tessaline::presenter::MsgId;

constexpr auto kStepLimit = 30s;
// How often a condition on another process's window is looked at again.
constexpr auto kLookAgain = 50ms;

std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }

std::wstring TextOf(HWND hwnd) {
  wchar_t buffer[1024] = {};
  // WM_GETTEXT is carried across processes; GetWindowTextW would not ask the other process.
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      5000, nullptr);
  return buffer;
}

[[noreturn]] void Fail(const char* step) {
  std::fprintf(stderr, "win32_window_driver: %s did not happen within %lld s\n", step,
               static_cast<long long>(kStepLimit.count()));
  std::exit(1);
}

// Waits until `ready` gives a value, looking again every kLookAgain, at most kStepLimit.
template <class T>
T WaitFor(const char* step, const std::function<std::optional<T>()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + kStepLimit;
  for (;;) {
    if (std::optional<T> value = ready()) return *value;
    if (std::chrono::steady_clock::now() >= deadline) Fail(step);
    std::this_thread::sleep_for(kLookAgain);
  }
}

void WaitUntil(const char* step, const std::function<bool()>& ready) {
  WaitFor<bool>(step, [&]() -> std::optional<bool> {
    if (ready()) return true;
    return std::nullopt;
  });
}

// A click as the button takes it, posted so that a handler that opens a dialog does not hold the
// driver.
void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

// The dialog box that `owner` has opened and shows (a message box, the file dialog), if any.
HWND OpenBox(HWND owner) {
  struct Search {
    HWND owner;
    HWND found = nullptr;
  } search{owner};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (GetWindow(hwnd, GW_OWNER) != s->owner || !IsWindowVisible(hwnd)) return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct Window {
  HWND main;
  Language language;
  HWND Control(int id) const { return GetDlgItem(main, id); }
  std::u16string Text(MsgId id) const {
    return std::u16string(tessaline::presenter::Text(id, language));
  }
};

Window FindWindowOf(Language language) {
  const std::wstring title = Wide(tessaline::presenter::Text(MsgId::WindowTitle, language));
  const HWND main = WaitFor<HWND>("the window opening", [&]() -> std::optional<HWND> {
    const HWND found = FindWindowW(L"#32770", title.c_str());
    if (found != nullptr && IsWindowVisible(found)) return found;
    return std::nullopt;
  });
  return {main, language};
}

int Download(const Window& w, const std::wstring& file, const char* model) {
  using namespace tessaline::presenter;
  const auto index = tessaline::image::ChipModelTable::IndexOf(model);
  if (!index) {
    std::fprintf(stderr, "win32_window_driver: no chip model %s\n", model);
    return 2;
  }

  WaitUntil("the simulated programmer being opened",
            [&] { return IsWindowEnabled(w.Control(kIdConnect)) != FALSE; });
  Click(w.Control(kIdConnect));
  WaitUntil("the link being connected",
            [&] { return TextOf(w.Control(kIdConnect)) == Wide(w.Text(MsgId::CloseButton)); });

  Click(w.Control(kIdBrowse));
  const HWND files = WaitFor<HWND>("the file dialog opening", [&]() -> std::optional<HWND> {
    const HWND box = OpenBox(w.main);
    return box != nullptr ? std::optional(box) : std::nullopt;
  });
  // The file name field: a combo box (cmb13) in newer dialogs, an edit (edt1) in older ones.
  HWND name = GetDlgItem(files, 0x47C);
  if (name == nullptr) name = GetDlgItem(files, 0x480);
  if (name == nullptr) Fail("the file dialog's name field");
  SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()), SMTO_ABORTIFHUNG,
                      5000, nullptr);
  PostMessageW(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(files, IDOK)));
  WaitUntil("the file being loaded", [&] {
    return OpenBox(w.main) == nullptr && TextOf(w.Control(kIdImageLength)) != L"0" &&
           !TextOf(w.Control(kIdImageLength)).empty();
  });
  std::printf("file: %s, length %s, checksum %s\n",
              tessaline::Utf8FromWide(TextOf(w.Control(kIdHexPath))).c_str(),
              tessaline::Utf8FromWide(TextOf(w.Control(kIdImageLength))).c_str(),
              tessaline::Utf8FromWide(TextOf(w.Control(kIdImageChecksum))).c_str());

  SendMessageTimeoutW(w.Control(kIdChipModel), CB_SETCURSEL, static_cast<WPARAM>(*index), 0,
                      SMTO_ABORTIFHUNG, 5000, nullptr);
  Click(w.Control(kIdDownload));
  const HWND box = WaitFor<HWND>("the download's message", [&]() -> std::optional<HWND> {
    const HWND found = OpenBox(w.main);
    return found != nullptr ? std::optional(found) : std::nullopt;
  });
  const std::wstring said = TextOf(GetDlgItem(box, 0xFFFF));
  std::printf("message: %s\n", tessaline::Utf8FromWide(said).c_str());
  std::fflush(stdout);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  WaitUntil("the message being closed", [&] { return OpenBox(w.main) == nullptr; });
  // Drawn afresh before anyone takes a picture of it.
  RedrawWindow(w.main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return said == Wide(w.Text(MsgId::DownloadComplete)) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  const auto language = [&](int at) {
    return argc > at && std::wstring_view(argv[at]) == L"en" ? Language::English
                                                             : Language::Chinese;
  };
  if (verb == L"download" && argc >= 4) {
    const Window w = FindWindowOf(language(4));
    return Download(w, argv[2], tessaline::Utf8FromWide(argv[3]).c_str());
  }
  if (verb == L"exit") {
    const Window w = FindWindowOf(language(2));
    Click(w.Control(tessaline::presenter::kIdExit));
    WaitUntil("the window closing", [&] { return IsWindow(w.main) == FALSE; });
    return 0;
  }
  std::fprintf(stderr, "usage: win32_window_driver download FILE MODEL [zh|en] | exit [zh|en]\n");
  return 2;
}
