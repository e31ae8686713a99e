#pragma once
// The About box, built from its template with the texts of the window's language: icon, version
// line, a second line and OK.

#include <QDialog>

#include "presenter/catalogue.h"

namespace tessaline::app {

class AboutDialog : public QDialog {
 public:
  AboutDialog(QWidget* owner, const presenter::Catalogue& texts);
};

}  // namespace tessaline::app
