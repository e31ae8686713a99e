#pragma once
// The words of the window that are Qt's, not the presenter's: its own dialogs' buttons (built from
// app/qt/translations into the program) and those of Qt's widgets (the file dialog, the message
// boxes' standard buttons, an edit's context menu), from Qt's own translations where the system
// keeps them (qt6-translations-l10n on Debian).

#include <QTranslator>
#include <memory>
#include <vector>

#include "presenter/catalogue.h"

namespace tessaline::app {

// Installed for the language while it lives; removed when it goes. English needs none.
class WindowTranslations {
 public:
  explicit WindowTranslations(presenter::Language language);
  ~WindowTranslations();
  WindowTranslations(const WindowTranslations&) = delete;
  WindowTranslations& operator=(const WindowTranslations&) = delete;

  // Qt's own translation was found and installed.
  bool qtOwn() const { return m_qtOwn; }

 private:
  std::vector<std::unique_ptr<QTranslator>> m_installed;
  bool m_qtOwn = false;
};

}  // namespace tessaline::app
