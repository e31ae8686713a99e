#include "app/qt/operator_prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace tessaline::app {

void QtOperatorPrompts::ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                  QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString QtOperatorPrompts::StopButtonText() { return tr("Stop and exit"); }
QString QtOperatorPrompts::GoOnButtonText() { return tr("Continue"); }

namespace {

bool AskIn(QMessageBox& box, const QString& yes, const QString& no) {
  box.setTextFormat(Qt::PlainText);
  QPushButton* yesButton = box.addButton(yes, QMessageBox::DestructiveRole);
  QPushButton* noButton = box.addButton(no, QMessageBox::RejectRole);
  // Going on as before is what a stray Enter or Escape chooses.
  box.setDefaultButton(noButton);
  box.setEscapeButton(noButton);
  box.exec();
  return box.clickedButton() == yesButton;
}

}  // namespace

bool QtOperatorPrompts::AskToStop(QWidget* owner, const QString& question) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question,
                  QMessageBox::NoButton, owner);
  m_stopQuestion = &box;
  const bool stop = AskIn(box, StopButtonText(), GoOnButtonText());
  m_stopQuestion = nullptr;
  return stop;
}

void QtOperatorPrompts::CloseStopQuestion() {
  // Its exec() returns with no button clicked: going on.
  if (m_stopQuestion) m_stopQuestion->done(QDialog::Rejected);
}

bool QtOperatorPrompts::Ask(QWidget* owner, const QString& question, const QString& yes,
                            const QString& no) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question,
                  QMessageBox::NoButton, owner);
  return AskIn(box, yes, no);
}

std::optional<QString> QtOperatorPrompts::AskSecret(QWidget* owner, const QString& question,
                                                    const QString& ok, const QString& cancel) {
  QInputDialog box(owner);
  box.setWindowTitle(QCoreApplication::applicationName());
  box.setInputMode(QInputDialog::TextInput);
  box.setLabelText(question);
  box.setTextEchoMode(QLineEdit::Password);
  // Nothing of it for an input method to learn or offer again.
  box.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                          Qt::ImhNoAutoUppercase);
  box.setOkButtonText(ok);
  box.setCancelButtonText(cancel);
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return box.textValue();
}

std::optional<QString> QtOperatorPrompts::OpenFile(QWidget* owner, const QStringList& filters) {
  const QString path =
      QFileDialog::getOpenFileName(owner, QString(), QString(), filters.join(QStringLiteral(";;")));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace tessaline::app
