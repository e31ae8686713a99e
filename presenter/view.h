#pragma once
// The narrow interface between the window's logic (the presenter) and a window toolkit (the
// view). The view builds the controls of the window template (window_template.h) and reaches
// them by control id; it forwards what the operator does as notifications by id and does what the
// presenter tells it. It holds no state of the run and decides nothing.
//
// Everything here is called on the UI thread, except View::Post, which any thread may call.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/wait.h"

namespace tessaline::presenter {

enum class Notification : std::uint8_t {
  Clicked,   // a button, check box or radio button was clicked
  Changed,   // the text of an edit changed, whoever changed it
  EditDone,  // the operator left the text field of the chip list
  Entered,   // Enter in a one-line edit (a barcode scanner ends what it types with it)
};

enum class MessageIcon : std::uint8_t { None, Warning };

// The colour of a text: the platform's own, or that of success (green) or failure (red).
enum class Tone : std::uint8_t { Normal, Good, Bad };

// The look of an area that tells a state at a glance from across the bench (a programmer slot's
// tile) and of the texts on it: its whole background, and the text colour that reads on it.
enum class Shade : std::uint8_t {
  Empty,    // no programmer: grey
  Present,  // plugged in, waiting for the lock: pale blue
  Loading,  // amber, with its bar
  Loaded,   // green
  Failed,   // red
};

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
struct ShadeColours {
  Rgb background;
  Rgb text;
};

// The colours of each shade, the same in every view.
constexpr ShadeColours ColoursOf(Shade shade) {
  switch (shade) {
    case Shade::Empty:
      return {{0xD6, 0xD6, 0xD6}, {0x50, 0x50, 0x50}};
    case Shade::Present:
      return {{0xBB, 0xD3, 0xF2}, {0x10, 0x20, 0x40}};
    case Shade::Loading:
      return {{0xFF, 0xC1, 0x07}, {0x20, 0x18, 0x00}};
    case Shade::Loaded:
      return {{0x2E, 0x7D, 0x32}, {0xFF, 0xFF, 0xFF}};
    case Shade::Failed:
      return {{0xC6, 0x28, 0x28}, {0xFF, 0xFF, 0xFF}};
  }
  return {{0xD6, 0xD6, 0xD6}, {0x50, 0x50, 0x50}};
}

// A kind of file the open-file dialog offers: its name and its patterns ("*.hex"). The
// presenter words and chooses them; a view shows them in its dialog's filter list.
struct FileKind {
  std::u16string name;
  std::vector<std::u16string> patterns;
};

// The contrast ratio of two colours (1 to 21), from their relative luminance in sRGB: text that
// must be read at once (a locked value) keeps at least 7:1 to its background.
double ContrastRatio(Rgb a, Rgb b);
inline constexpr double kReadableContrast = 7.0;

// What the view forwards to the presenter.
class ViewEvents {
 public:
  virtual ~ViewEvents() = default;
  virtual void OnCommand(int id, Notification code) = 0;
  // A command of the window's system menu (or what stands for it on the platform): the About item
  // is 16.
  virtual void OnSysCommand(unsigned command) = 0;
  // The Escape key.
  virtual void OnEscape() = 0;
  // The close box, or Close in the system menu.
  virtual void OnCloseBox() = 0;
  // A timer started with View::StartTimer has run out.
  virtual void OnTimer(int timerId) = 0;
  // The session ends (logoff or shutdown on Windows, SIGTERM or SIGHUP on Linux): what runs is
  // cancelled without a question, its link closed and every unit started recorded, and then the
  // run ends (View::EndRun). The view waits for that end, a few seconds at most. A window with
  // nothing to stop ends as its close box ends it.
  virtual void OnEndSession() { OnCloseBox(); }
};

class View {
 public:
  virtual ~View() = default;

  // Where the notifications go; null stops them.
  virtual void SetEvents(ViewEvents* events) = 0;

  // --- Controls, by id -------------------------------------------------------------------------
  // The text of an edit, the caption of a button or label, the text field of the chip list.
  virtual std::u16string GetText(int id) const = 0;
  virtual void SetText(int id, std::u16string_view text) = 0;
  virtual void Enable(int id, bool enable) = 0;
  // An edit shown as normal text, to be read from a distance, that takes no typing and that the
  // focus passes by (a value locked with the station). A view without it disables the edit.
  virtual void SetReadOnly(int id, bool readOnly) { Enable(id, !readOnly); }
  // Check boxes and radio buttons.
  virtual bool GetCheck(int id) const = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  // The items of a list, in order, and the selected one (-1: none, with an empty text field).
  virtual void SetItems(int id, const std::vector<std::u16string>& items) = 0;
  virtual int GetSelection(int id) const = 0;
  virtual void SetSelection(int id, int index) = 0;
  // A progress bar. A position outside the range shows the bar empty (below) or full (above).
  virtual void SetProgressRange(int id, int lower, int upper) = 0;
  virtual void SetProgress(int id, int position) = 0;
  // Moves the keyboard focus to the control, its whole text selected when `selectAll`.
  virtual void Focus(int id, bool selectAll) = 0;
  // The colour of a text or label.
  virtual void SetTone(int id, Tone tone) = 0;
  // The shade of an area (ControlKind::Panel: its background) or of a text on it (its colour on
  // that background).
  virtual void SetShade(int id, Shade shade) = 0;
  // The system's warning sound.
  virtual void Beep() = 0;

  // While frozen, no control takes input (the window still draws, its progress bar moves); the
  // view keeps each control's enabled state and the focus, and gives them back when thawed.
  virtual void SetInputFrozen(bool frozen) = 0;

  // --- Dialogs: modal, owned by the window; each returns when the operator has closed it
  // ---------- One text, one OK button, the application's name as caption.
  virtual void ShowMessage(std::u16string_view text, MessageIcon icon) = 0;
  // A question with two answers, stopping or going on: true to stop.
  virtual bool AskToStop(std::u16string_view question) = 0;
  // Closes the stop question if it is open, as if answered to go on (AskToStop returns false):
  // what it asked about has ended meanwhile.
  virtual void CloseStopQuestion() = 0;
  // A question with two answers worded by the presenter: true for `yes`. `no` is what a stray
  // Enter or Escape chooses.
  virtual bool Ask(std::u16string_view question, std::u16string_view yes,
                   std::u16string_view no) = 0;
  // A question answered with a secret (a PIN), typed into a field that shows no character of
  // it: the text typed on `ok`, nothing on `cancel` (what Escape chooses). A view without such a
  // box answers nothing, so that nothing it guards opens.
  virtual std::optional<std::u16string> AskSecret(std::u16string_view /*question*/,
                                                  std::u16string_view /*ok*/,
                                                  std::u16string_view /*cancel*/) {
    return std::nullopt;
  }
  // The platform's open-file dialog offering `kinds` in its filter list, the first one chosen:
  // the chosen file, or nothing on cancel.
  virtual std::optional<std::filesystem::path> ChooseFile(const std::vector<FileKind>& kinds) = 0;
  virtual void ShowAbout() = 0;

  // --- The run -----------------------------------------------------------------------------------
  // Ends the window's run with `endCode` (1 OK, 2 cancel, kEndForStation: the production
  // station's window is to follow).
  virtual void EndRun(int endCode) = 0;
  // Runs `call` on the UI thread, in order, after the current handler. Any thread may call this.
  // Calls still queued when the view ends are dropped.
  virtual void Post(std::function<void()> call) = 0;
  // Starts a repeating timer; each time it runs out, ViewEvents::OnTimer gets its id.
  virtual int StartTimer(std::chrono::milliseconds interval) = 0;
  virtual void StopTimer(int timerId) = 0;
  // Calls `ready` on the UI thread whenever `object` is ready (a hotplug watcher's pending events),
  // until Unwatch. One object at a time.
  virtual void Watch(link::Waitable object, std::function<void()> ready) = 0;
  virtual void Unwatch() = 0;
};

}  // namespace tessaline::presenter
