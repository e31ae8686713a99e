#pragma once
// What the window asks of the operator: message boxes and the open-file dialog. The window talks
// to them through this interface so that tests can answer in place of a person.

#include <QString>
#include <optional>

class QWidget;

namespace tessaline::app {

enum class MessageIcon { None, Warning };

class OperatorPrompts {
 public:
  virtual ~OperatorPrompts() = default;
  // A modal box owned by `owner`, captioned with the application's name, with one OK button;
  // returns when the operator has closed it.
  virtual void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) = 0;
  // The platform's open-file dialog with no filter; the full path of the chosen file, or nothing
  // when the operator cancels.
  virtual std::optional<QString> OpenFile(QWidget* owner) = 0;
};

// The real thing: QMessageBox and QFileDialog.
class QtOperatorPrompts final : public OperatorPrompts {
 public:
  void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) override;
  std::optional<QString> OpenFile(QWidget* owner) override;
};

}  // namespace tessaline::app
