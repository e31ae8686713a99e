#include "app/qt/about_dialog.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/qt/dialog_units.h"
#include "app/qt/qt_text.h"
#include "presenter/window_template.h"

namespace tessaline::app {

using presenter::ControlKind;
using presenter::ControlTemplate;

AboutDialog::AboutDialog(QWidget* owner, const presenter::Catalogue& texts)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  const presenter::DialogTemplate& tmpl = presenter::AboutTemplate();
  setWindowTitle(ToQString(texts(tmpl.caption)));
  setFont(DialogFont(QString::fromUtf8(tmpl.fontFace), tmpl.pointSize));
  const DialogUnits units = MeasureDialogUnits(font());
  setFixedSize(units.ToPixels(tmpl.w, tmpl.h));

  for (const ControlTemplate& c : tmpl.controls) {
    const QString text = c.text ? ToQString(texts(*c.text)) : QString();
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
        auto* button = new QPushButton(text, this);
        button->setDefault(c.kind == ControlKind::DefaultPushButton);
        if (c.id == presenter::kIdOk)
          connect(button, &QPushButton::clicked, this, &QDialog::accept);
        w = button;
        break;
      }
      default: {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        w = label;
        break;
      }
    }
    w->setGeometry(r);
    w->setFocusPolicy(c.tabStop ? Qt::StrongFocus : Qt::NoFocus);
    if (c.id != presenter::kIdStatic) w->setObjectName(QStringLiteral("control%1").arg(c.id));
  }
}

}  // namespace tessaline::app
