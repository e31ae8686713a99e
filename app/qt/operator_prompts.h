#pragma once
// What the window asks of the operator: message boxes, the stop question and the open-file
// dialog. The window talks to them through this interface so that tests and the end-to-end
// driver can answer in place of a person.

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

#include "presenter/view.h"

class QWidget;

namespace tessaline::app {

using presenter::MessageIcon;

class OperatorPrompts {
 public:
  virtual ~OperatorPrompts() = default;
  // A modal box owned by `owner`, captioned with the application's name, with one OK button;
  // returns when the operator has closed it.
  virtual void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) = 0;
  // A modal question with a button to stop and one to go on: true to stop.
  virtual bool AskToStop(QWidget* owner, const QString& question) = 0;
  // Closes the stop question if it is open, as if answered to go on.
  virtual void CloseStopQuestion() = 0;
  // A modal question whose two buttons the caller words: true for `yes`. `no` is what a stray
  // Enter or Escape chooses.
  virtual bool Ask(QWidget* owner, const QString& question, const QString& yes,
                   const QString& no) = 0;
  // A modal question answered with a secret (the supervisor's PIN) in a field that shows no
  // character of it: the text typed on `ok`, nothing on `cancel` or Escape. A prompt without such
  // a box answers nothing.
  virtual std::optional<QString> AskSecret(QWidget* /*owner*/, const QString& /*question*/,
                                           const QString& /*ok*/, const QString& /*cancel*/) {
    return std::nullopt;
  }
  // The platform's open-file dialog with these filters ("Intel HEX files (*.hex *.he1)"), the
  // first one chosen; the full path of the chosen file, or nothing when the operator cancels.
  virtual std::optional<QString> OpenFile(QWidget* owner, const QStringList& filters) = 0;
};

// The real thing: QMessageBox and QFileDialog. The words on the stop question's buttons are the
// window's own, translated with Qt's tools (app/qt/translations).
class QtOperatorPrompts final : public OperatorPrompts {
  Q_DECLARE_TR_FUNCTIONS(QtOperatorPrompts)

 public:
  void ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) override;
  bool AskToStop(QWidget* owner, const QString& question) override;
  void CloseStopQuestion() override;
  bool Ask(QWidget* owner, const QString& question, const QString& yes, const QString& no) override;
  std::optional<QString> AskSecret(QWidget* owner, const QString& question, const QString& ok,
                                   const QString& cancel) override;
  std::optional<QString> OpenFile(QWidget* owner, const QStringList& filters) override;

  // The button captions of the stop question, in the language of the installed translator.
  static QString StopButtonText();
  static QString GoOnButtonText();

 private:
  QPointer<QMessageBox> m_stopQuestion;  // while it is open
};

}  // namespace tessaline::app
