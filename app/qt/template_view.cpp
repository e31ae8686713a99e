#include "app/qt/template_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimerEvent>
#include <algorithm>

#include "app/qt/about_dialog.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_text.h"
#include "app/qt/waitable_notifier.h"
#include "presenter/window_template.h"

namespace tessaline::app {
namespace {

using presenter::ControlKind;
using presenter::ControlTemplate;
using presenter::Notification;

QWidget* MakeControl(const ControlTemplate& c, const QString& text, QWidget* parent) {
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
      auto* button = new QPushButton(text, parent);
      // Enter is the window's business (keyPressEvent), not the buttons'.
      button->setAutoDefault(false);
      button->setDefault(c.kind == ControlKind::DefaultPushButton);
      return button;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(parent);
      edit->setReadOnly(c.flags & presenter::kReadOnly);
      edit->setFrame(c.flags & presenter::kBorder);
      if (c.flags & presenter::kPassword) edit->setEchoMode(QLineEdit::Password);
      return edit;
    }
    case ControlKind::MultiLineEdit: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setReadOnly(c.flags & presenter::kReadOnly);
      return edit;
    }
    case ControlKind::Text: {
      auto* label = new QLabel(text, parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::Icon:
      return new QLabel(parent);
    case ControlKind::CheckBox:
      return new QCheckBox(text, parent);
    case ControlKind::RadioButton: {
      // Each radio button starts a group of its own: an exclusive group of one, so that a click
      // selects it and never clears it, and it does not clear its neighbour either.
      auto* radio = new QRadioButton(text, parent);
      auto* group = new QButtonGroup(radio);
      group->addButton(radio);
      return radio;
    }
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(text, parent);
      // The frame's top line runs through the middle of the caption, as on the platform the
      // layout was drawn for.
      box->setStyleSheet(
          QStringLiteral(
              "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
              "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top %1;"
              " padding: 0 2px; left: 0; top: -0.05em; }")
              .arg(c.flags & presenter::kCentredCaption ? QStringLiteral("center")
                                                        : QStringLiteral("left")));
      return box;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      return bar;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      // Disabled, a list holds a locked choice that the operator must read: its text is drawn
      // as normal text, not greyed.
      QPalette palette = combo->palette();
      for (const QPalette::ColorRole role :
           {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
      }
      combo->setPalette(palette);
      return combo;
    }
    case ControlKind::Panel: {
      auto* panel = new QFrame(parent);
      panel->setAutoFillBackground(true);
      return panel;
    }
  }
  return new QWidget(parent);
}

// What a window frame and title bar take around the client area, at most, before the window
// manager has said.
constexpr int kFrameAllowance = 16;

QColor ColourOf(presenter::Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

// One colour of a widget's palette, the rest as its parent's.
void SetPaletteColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  QPalette palette = w->palette();
  palette.setColor(role, colour);
  w->setPalette(palette);
}

void SetRadio(QAbstractButton* radio, bool selected) {
  // An exclusive group keeps its selected button selected; let go of that for a moment.
  QButtonGroup* group = radio->group();
  if (group) group->setExclusive(false);
  radio->setChecked(selected);
  if (group) group->setExclusive(true);
}

}  // namespace

TemplateView::TemplateView(presenter::Language language, OperatorPrompts& prompts,
                           const presenter::DialogTemplate& dialog, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint |
                          (dialog.layout ? Qt::WindowMinMaxButtonsHint : Qt::WindowFlags())),
      m_texts(language),
      m_prompts(prompts),
      m_template(dialog),
      m_icon(QStringLiteral(":/tessaline.png")) {
  setWindowIcon(m_icon);
  BuildControls();
  WireControls();

  // There is no system menu to extend here: the About item lives in the window's context menu
  // (contextMenuEvent) and on F1.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] {
    if (m_events && !m_frozen) m_events->OnSysCommand(presenter::kIdmAboutBox);
  });
}

TemplateView::~TemplateView() { m_watch.reset(); }

void TemplateView::BuildControls() {
  const presenter::DialogTemplate& tmpl = m_template;
  setWindowTitle(ToQString(m_texts(tmpl.caption)));
  setFont(DialogFont(QString::fromUtf8(tmpl.fontFace), tmpl.pointSize));
  const DialogUnits units = MeasureDialogUnits(font());
  if (tmpl.layout) {
    // Never larger than the screen's work area, less a title bar and a frame.
    QSize size = units.ToPixels(tmpl.w, tmpl.h);
    if (const QScreen* shown = screen()) {
      const QRect work = shown->availableGeometry();
      size = size.boundedTo(work.size() - QSize(kFrameAllowance, 3 * kFrameAllowance));
      resize(size);
      move(work.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
      resize(size);
    }
  } else {
    setFixedSize(units.ToPixels(tmpl.w, tmpl.h));
  }

  QWidget* previous = nullptr;
  std::vector<QWidget*> frames, panels;
  QLabel* mnemonicLabel = nullptr;
  for (const ControlTemplate& c : tmpl.controls) {
    const QString text = c.text ? ToQString(m_texts(*c.text)) : QString();
    QWidget* w = MakeControl(c, text, this);
    if (c.flags & presenter::kLargeText) {
      // To be read from a distance, across the bench.
      QFont large = font();
      large.setPointSizeF(large.pointSizeF() * 1.6);
      large.setBold(true);
      w->setFont(large);
    }
    if (c.id != presenter::kIdStatic) {
      w->setObjectName(QStringLiteral("control%1").arg(c.id));
      m_controls.insert(c.id, w);
      if (c.flags & presenter::kPathText) m_pathTexts.insert(c.id, text);
    }
    const QRect r = units.ToPixels(c.x, c.y, c.w, c.h);
    if (c.kind == ControlKind::ComboBox) {
      // The template gives the height with the list open; closed it is one line high.
      auto* combo = static_cast<QComboBox*>(w);
      combo->setGeometry(r.x(), r.y(), r.width(), combo->sizeHint().height());
      m_listOpenHeight.insert(c.id, r.height());
    } else {
      w->setGeometry(r);
    }
    if (c.kind == ControlKind::GroupBox) frames.push_back(w);
    if (c.kind == ControlKind::Panel) panels.push_back(w);
    w->setFocusPolicy(c.tabStop ? Qt::StrongFocus
                                : (c.kind == ControlKind::ComboBox ? Qt::ClickFocus : Qt::NoFocus));
    if (!c.visible) w->hide();
    if (c.tabStop) {
      if (previous) setTabOrder(previous, w);
      previous = w;
      // A label's mnemonic takes the focus to the next control that takes it, as on Windows.
      if (mnemonicLabel) mnemonicLabel->setBuddy(w);
      mnemonicLabel = nullptr;
    }
    if (c.kind == ControlKind::Text && !(c.flags & presenter::kNoPrefix) && text.contains(u'&')) {
      mnemonicLabel = static_cast<QLabel*>(w);
    }
  }
  // Panels and frames sit behind the controls on them, so that clicks reach those controls.
  for (QWidget* panel : panels) panel->lower();
  for (QWidget* frame : frames) frame->lower();
  ApplyLayout();
}

void TemplateView::ApplyLayout() {
  if (!m_template.layout) return;
  const FontMeasure measure(font(), m_texts.language());
  const presenter::Placement placement = m_template.layout(width(), height(), measure);
  setMinimumSize(placement.minWidth, placement.minHeight);
  // One font per role, for every control of that role: no control's style of its own.
  std::array<QFont, static_cast<std::size_t>(presenter::FontRole::kCount)> fonts;
  for (std::size_t role = 0; role < fonts.size(); ++role) {
    const auto r = static_cast<presenter::FontRole>(role);
    fonts[role] =
        r == presenter::FontRole::Normal ? font() : measure.At(placement.fontPx[role], IsBold(r));
  }
  for (const presenter::PlacedControl& placed : placement.controls) {
    QWidget* w = Control(placed.id);
    if (!w) continue;
    const QFont& f = fonts[static_cast<std::size_t>(placed.font)];
    if (w->font() != f) w->setFont(f);
    w->setGeometry(placed.rect.x, placed.rect.y, placed.rect.w, placed.rect.h);
    // A text given room for two lines wraps into them.
    if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setWordWrap(placed.rect.h >= 2 * QFontMetrics(f).lineSpacing());
    }
  }
  for (auto it = m_pathTexts.cbegin(); it != m_pathTexts.cend(); ++it) ShowPathText(it.key());
}

void TemplateView::ShowPathText(int id) {
  auto* label = qobject_cast<QLabel*>(Control(id));
  if (!label) return;
  const QString whole = m_pathTexts.value(id);
  const QFontMetrics metrics(label->font());
  const int room = label->contentsRect().width();
  const QString shown =
      ToQString(presenter::ShortenedPaths(ToU16(whole), [&](std::u16string_view text) {
        return metrics.horizontalAdvance(ToQString(text)) <= room;
      }));
  if (label->text() != shown) label->setText(shown);
  // The whole of it where it had to be shortened.
  label->setToolTip(shown == whole ? QString() : whole);
}

void TemplateView::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ApplyLayout();
}

void TemplateView::WireControls() {
  for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it) {
    const int id = it.key();
    QWidget* w = it.value();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      connect(button, &QAbstractButton::clicked, this,
              [this, id] { Notify(id, Notification::Clicked); });
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
      connect(edit, &QPlainTextEdit::textChanged, this,
              [this, id] { Notify(id, Notification::Changed); });
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
      connect(line, &QLineEdit::textChanged, this,
              [this, id] { Notify(id, Notification::Changed); });
    } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
      // What is typed into a list's text field is looked at once the field is left.
      connect(combo->lineEdit(), &QLineEdit::editingFinished, this,
              [this, id] { Notify(id, Notification::EditDone); });
    }
  }
}

void TemplateView::Notify(int id, Notification code) {
  if (m_events) m_events->OnCommand(id, code);
}

// --- Controls ------------------------------------------------------------------------------------

std::u16string TemplateView::GetText(int id) const {
  QWidget* w = Control(id);
  if (auto* line = qobject_cast<QLineEdit*>(w)) return ToU16(line->text());
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return ToU16(plain->toPlainText());
  if (auto* combo = qobject_cast<QComboBox*>(w)) return ToU16(combo->currentText());
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return ToU16(button->text());
  if (auto* label = qobject_cast<QLabel*>(w)) {
    return ToU16(m_pathTexts.contains(id) ? m_pathTexts.value(id) : label->text());
  }
  return {};
}

void TemplateView::SetText(int id, std::u16string_view text) {
  QWidget* w = Control(id);
  const QString value = ToQString(text);
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    if (line->text() != value) line->setText(value);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    if (plain->toPlainText() != value) plain->setPlainText(value);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->setEditText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    if (m_pathTexts.contains(id)) {
      m_pathTexts.insert(id, value);
      ShowPathText(id);
    } else {
      label->setText(value);
    }
  }
}

void TemplateView::Enable(int id, bool enable) {
  QWidget* w = Control(id);
  if (!w) return;
  if (auto* combo = qobject_cast<QComboBox*>(w); combo && !enable) {
    // A list that takes no input shows no list open over the window either: its own, nor the
    // names its completer offers for what was typed (they are windows of their own).
    combo->hidePopup();
    if (QCompleter* completer = combo->completer(); completer && completer->popup()) {
      completer->popup()->hide();
    }
  }
  // While frozen, the state is kept for the thaw.
  if (m_frozen && m_enabledBeforeFreeze.contains(w)) {
    m_enabledBeforeFreeze[w] = enable;
    return;
  }
  w->setEnabled(enable);
}

void TemplateView::SetReadOnly(int id, bool readOnly) {
  auto* line = ControlAs<QLineEdit>(id);
  if (!line) return;
  line->setReadOnly(readOnly);
  // Its text stays the palette's normal text on the normal base, not the greyed one.
  line->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
  if (!readOnly) return;
  if (line->hasFocus()) focusNextChild();
  // A text longer than the field shows its start, not the end the caret was left at.
  line->setCursorPosition(0);
}

bool TemplateView::GetCheck(int id) const {
  auto* button = ControlAs<QAbstractButton>(id);
  return button && button->isChecked();
}

void TemplateView::SetCheck(int id, bool checked) {
  if (auto* radio = ControlAs<QRadioButton>(id)) {
    SetRadio(radio, checked);
  } else if (auto* box = ControlAs<QAbstractButton>(id)) {
    box->setChecked(checked);
  }
}

void TemplateView::SetItems(int id, const std::vector<std::u16string>& items) {
  auto* combo = ControlAs<QComboBox>(id);
  if (!combo) return;
  combo->clear();
  for (const std::u16string& item : items) combo->addItem(ToQString(item));
  // A name typed into the field offers the items that contain it.
  auto* completer = new QCompleter(combo->model(), combo);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  combo->setCompleter(completer);
  FitList(id);
}

void TemplateView::FitList(int id) {
  // Measured with the items in the list: an empty list has no rows to measure.
  auto* combo = ControlAs<QComboBox>(id);
  const int row = combo->view()->sizeHintForRow(0);
  if (row <= 0) return;
  const int closed = combo->height();
  combo->setMaxVisibleItems(std::max(1, (m_listOpenHeight.value(id) - closed) / row));
}

int TemplateView::GetSelection(int id) const {
  auto* combo = ControlAs<QComboBox>(id);
  return combo ? combo->currentIndex() : -1;
}

void TemplateView::SetSelection(int id, int index) {
  auto* combo = ControlAs<QComboBox>(id);
  if (!combo) return;
  if (index >= 0 && index < combo->count()) {
    combo->setCurrentIndex(index);
    combo->setEditText(combo->itemText(index));
  } else {
    combo->setCurrentIndex(-1);
    combo->clearEditText();
  }
}

void TemplateView::SetProgressRange(int id, int lower, int upper) {
  if (auto* bar = ControlAs<QProgressBar>(id)) bar->setRange(lower, upper);
}

void TemplateView::SetProgress(int id, int position) {
  auto* bar = ControlAs<QProgressBar>(id);
  if (!bar) return;
  if (position < bar->minimum()) {
    bar->reset();  // below its range: empty
  } else {
    bar->setValue(std::min(position, bar->maximum()));
  }
}

void TemplateView::Focus(int id, bool selectAll) {
  QWidget* w = Control(id);
  if (!w) return;
  if (m_frozen) {
    // Given back at the thaw, as the focus before the freeze would have been.
    m_focusBeforeFreeze = w;
    return;
  }
  w->setFocus(Qt::OtherFocusReason);
  if (!selectAll) return;
  if (auto* line = qobject_cast<QLineEdit*>(w)) line->selectAll();
  // A list's text field too: what is typed next replaces the name that was refused.
  if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
    combo->lineEdit()->selectAll();
  }
}

void TemplateView::SetTone(int id, presenter::Tone tone) {
  QWidget* w = Control(id);
  if (!w) return;
  // Through the palette, not a style sheet: a style sheet on one label would give it a font of
  // its own, and a text that changes tone would change size.
  switch (tone) {
    case presenter::Tone::Normal:
      w->setPalette(QPalette());
      break;
    case presenter::Tone::Good:
      SetPaletteColour(w, QPalette::WindowText, QColor(0x1b, 0x7a, 0x2e));
      break;
    case presenter::Tone::Bad:
      SetPaletteColour(w, QPalette::WindowText, QColor(0xc6, 0x28, 0x28));
      break;
  }
}

void TemplateView::SetShade(int id, presenter::Shade shade) {
  QWidget* w = Control(id);
  if (!w) return;
  const presenter::ShadeColours colours = presenter::ColoursOf(shade);
  const ControlTemplate* c = presenter::FindControl(m_template, id);
  if (c && c->kind == ControlKind::Panel) {
    SetPaletteColour(w, QPalette::Window, ColourOf(colours.background));
  } else {
    SetPaletteColour(w, QPalette::WindowText, ColourOf(colours.text));
  }
}

void TemplateView::Beep() { QApplication::beep(); }

void TemplateView::SetInputFrozen(bool frozen) {
  if (frozen == m_frozen) return;
  if (frozen) {
    // The controls take no input; the window keeps drawing and its progress bars keep moving.
    m_focusBeforeFreeze = focusWidget();
    m_enabledBeforeFreeze.clear();
    for (QWidget* w : std::as_const(m_controls)) {
      if (qobject_cast<QProgressBar*>(w) || w->isHidden()) continue;
      m_enabledBeforeFreeze.insert(w, w->isEnabled());
      w->setEnabled(false);
    }
    m_frozen = true;
    return;
  }
  m_frozen = false;
  for (auto it = m_enabledBeforeFreeze.cbegin(); it != m_enabledBeforeFreeze.cend(); ++it) {
    it.key()->setEnabled(it.value());
  }
  m_enabledBeforeFreeze.clear();
  if (m_focusBeforeFreeze && m_focusBeforeFreeze->isEnabled()) m_focusBeforeFreeze->setFocus();
}

// --- Dialogs -------------------------------------------------------------------------------------

void TemplateView::ShowMessage(std::u16string_view text, presenter::MessageIcon icon) {
  m_prompts.ShowMessage(this, ToQString(text), icon);
}

bool TemplateView::AskToStop(std::u16string_view question) {
  return m_prompts.AskToStop(this, ToQString(question));
}

void TemplateView::CloseStopQuestion() { m_prompts.CloseStopQuestion(); }

bool TemplateView::Ask(std::u16string_view question, std::u16string_view yes,
                       std::u16string_view no) {
  return m_prompts.Ask(this, ToQString(question), ToQString(yes), ToQString(no));
}

std::optional<std::u16string> TemplateView::AskSecret(std::u16string_view question,
                                                      std::u16string_view ok,
                                                      std::u16string_view cancel) {
  std::optional<QString> typed =
      m_prompts.AskSecret(this, ToQString(question), ToQString(ok), ToQString(cancel));
  if (!typed) return std::nullopt;
  std::u16string text = ToU16(*typed);
  typed->fill(QChar(u'\0'));
  return text;
}

std::optional<std::filesystem::path> TemplateView::ChooseFile(
    const std::vector<presenter::FileKind>& kinds) {
  QStringList filters;
  for (const presenter::FileKind& kind : kinds) {
    QStringList patterns;
    for (const std::u16string& pattern : kind.patterns) patterns << ToQString(pattern);
    filters << ToQString(kind.name) + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  const std::optional<QString> chosen = m_prompts.OpenFile(this, filters);
  if (!chosen) return std::nullopt;
  return QFileInfo(*chosen).filesystemFilePath();
}

void TemplateView::ShowAbout() {
  AboutDialog about(this, m_texts);
  about.exec();
}

// --- The run -------------------------------------------------------------------------------------

void TemplateView::EndRun(int endCode) {
  m_ending = true;
  // The end codes of the window's logic are the platform dialog's: 1 OK, 2 cancel; others are
  // the run's result as they are.
  QDialog::done(endCode == 1 ? QDialog::Accepted : endCode == 2 ? QDialog::Rejected : endCode);
}

void TemplateView::Post(std::function<void()> call) {
  // Dropped by Qt if the window is gone.
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

int TemplateView::StartTimer(std::chrono::milliseconds interval) { return startTimer(interval); }

void TemplateView::StopTimer(int timerId) { killTimer(timerId); }

void TemplateView::Watch(link::Waitable object, std::function<void()> ready) {
  m_watch = std::make_unique<WaitableNotifier>(object, std::move(ready), this);
}

void TemplateView::Unwatch() { m_watch.reset(); }

void TemplateView::EndSession() {
  if (m_ending) return;
  // A box of the window's still open (a question, the file dialog) would hold the window's end
  // until someone answers it: it is closed, as its Escape closes it.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) modal->close();
  if (!m_events) {
    QDialog::reject();
    return;
  }
  m_events->OnEndSession();
}

void TemplateView::reject() {
  if (m_ending || !m_events) {
    QDialog::reject();
    return;
  }
  m_events->OnCloseBox();
}

void TemplateView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter clicks the push button that has the focus; in a one-line edit it is the
      // presenter's (a barcode scanner ends with it); otherwise it does nothing. It never ends
      // the run.
      if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
        button->click();
      } else if (auto* line = qobject_cast<QLineEdit*>(focusWidget()); line && !m_frozen) {
        const int id = m_controls.key(line, 0);
        if (id != 0) Notify(id, Notification::Entered);
      }
      event->accept();
      return;
    case Qt::Key_Escape:
      event->accept();
      if (m_events) {
        m_events->OnEscape();
      } else {
        QDialog::reject();
      }
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void TemplateView::closeEvent(QCloseEvent* event) {
  if (m_ending || !m_events) {
    QDialog::closeEvent(event);
    return;
  }
  // The presenter decides: it ends the run (EndRun), or asks first while a command runs.
  m_events->OnCloseBox();
  event->setAccepted(m_ending);
}

void TemplateView::contextMenuEvent(QContextMenuEvent* event) {
  if (m_frozen || !m_events) return;
  QMenu menu(this);
  QAction* about = menu.addAction(ToQString(m_texts(presenter::MsgId::AboutMenuItem)));
  about->setData(presenter::kIdmAboutBox);
  for (const presenter::MenuItem& item : m_template.menu) {
    menu.addAction(ToQString(m_texts(item.text)))->setData(item.command);
  }
  if (QAction* chosen = menu.exec(event->globalPos())) {
    m_events->OnSysCommand(chosen->data().toUInt());
  }
}

void TemplateView::timerEvent(QTimerEvent* event) {
  if (m_events) m_events->OnTimer(event->timerId());
}

}  // namespace tessaline::app
