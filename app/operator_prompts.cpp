#include "app/operator_prompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace tessaline::app {

void QtOperatorPrompts::ShowMessage(QWidget* owner, const QString& text, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                  QCoreApplication::applicationName(), text, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::optional<QString> QtOperatorPrompts::OpenFile(QWidget* owner) {
  const QString path = QFileDialog::getOpenFileName(owner);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace tessaline::app
