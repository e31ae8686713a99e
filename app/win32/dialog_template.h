#pragma once
// In-memory dialog templates (DLGTEMPLATEEX) made from the window template tables, so that the
// Windows dialog manager lays out the window itself: the table's dialog units are the template's
// dialog units, one to one.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/win32/resource_ids.h"
#include "presenter/catalogue.h"
#include "presenter/window_template.h"

namespace tessaline::win32 {

// The words of a control or caption in the window's language.
using TextLookup = std::function<std::u16string(presenter::MsgId)>;

// What the dialog is: the application's main window (created hidden, so that it is filled in
// before it is shown, with a task-bar button of its own), or a box owned by it (the About box).
enum class DialogRole : std::uint8_t { MainWindow, OwnedBox };

// A DLGTEMPLATEEX with its items, each DWORD-aligned as the dialog manager needs them. Both kinds
// open centred on the screen, with a caption, a system menu and a modal frame; a template with a
// layout of its own has a sizing frame and the maximize and minimize boxes instead.
class DialogTemplateBuffer {
 public:
  DialogTemplateBuffer(const presenter::DialogTemplate& dialog, DialogRole role,
                       const TextLookup& text);

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }
  std::size_t size() const { return words_.size() * sizeof(WORD); }

 private:
  // The allocation is aligned for any scalar type; offsets are kept DWORD-aligned from there.
  std::vector<WORD> words_;
};

// Window class, style and extended style of one control of the table.
struct ControlStyle {
  WORD classAtom = 0;          // a predefined class by ordinal, or 0 when className names it
  const wchar_t* className{};  // the common controls' classes go by name
  DWORD style = 0;
  DWORD exStyle = 0;
};
ControlStyle StyleOf(const presenter::ControlTemplate& control);

}  // namespace tessaline::win32
