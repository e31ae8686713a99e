#pragma once
// The About box, built from its template: icon, version line, a second line and OK.

#include <QDialog>

namespace tessaline::app {

class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* owner);
};

}  // namespace tessaline::app
