#include "app/operator_prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tessaline::app {

void QtOperatorPrompts::ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                  QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
  // Without this Qt guesses the format, and text that looks like markup would be rendered instead
  // of shown literally.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString QtOperatorPrompts::StopButtonText() { return tr("Stop and exit"); }
QString QtOperatorPrompts::GoOnButtonText() { return tr("Continue"); }

bool QtOperatorPrompts::AskToStop(QWidget* owner, const QString& question) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question,
                  QMessageBox::NoButton, owner);
  box.setTextFormat(Qt::PlainText);
  QPushButton* stop = box.addButton(StopButtonText(), QMessageBox::DestructiveRole);
  QPushButton* goOn = box.addButton(GoOnButtonText(), QMessageBox::RejectRole);
  // Going on is what a stray Enter or Escape chooses.
  box.setDefaultButton(goOn);
  box.setEscapeButton(goOn);
  box.exec();
  return box.clickedButton() == stop;
}

std::optional<QString> QtOperatorPrompts::OpenFile(QWidget* owner) {
  const QString path = QFileDialog::getOpenFileName(owner);
  // Qt reports a cancelled dialog as an empty path.
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace tessaline::app
