#include "app/about_dialog.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/dialog_template.h"
#include "app/dialog_units.h"

namespace tessaline::app {

AboutDialog::AboutDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  const DialogTemplate& tmpl = AboutTemplate();
  setWindowTitle(QString::fromUtf8(tmpl.caption));
  setFont(DialogFont(QString::fromUtf8(tmpl.fontFace), tmpl.pointSize));
  const DialogUnits units = MeasureDialogUnits(font());
  setFixedSize(units.ToPixels(tmpl.w, tmpl.h));

  for (const ControlTemplate& c : tmpl.controls) {
    const QRect r = units.ToPixels(c.x, c.y, c.w, c.h);
    QWidget* w = nullptr;
    switch (c.kind) {
      case ControlKind::Icon: {
        auto* icon = new QLabel(this);
        icon->setPixmap(QIcon(QStringLiteral(":/tessaline.png")).pixmap(r.size()));
        w = icon;
        break;
      }
      case ControlKind::DefaultPushButton:
      case ControlKind::PushButton: {
        auto* button = new QPushButton(QString::fromUtf8(c.text), this);
        button->setDefault(c.kind == ControlKind::DefaultPushButton);
        if (c.id == kIdOk) connect(button, &QPushButton::clicked, this, &QDialog::accept);
        w = button;
        break;
      }
      default: {
        auto* label = new QLabel(QString::fromUtf8(c.text), this);
        label->setTextFormat(Qt::PlainText);
        w = label;
        break;
      }
    }
    w->setGeometry(r);
    w->setFocusPolicy(c.tabStop ? Qt::StrongFocus : Qt::NoFocus);
    if (c.id != kIdStatic) w->setObjectName(QStringLiteral("control%1").arg(c.id));
  }
}

}  // namespace tessaline::app
