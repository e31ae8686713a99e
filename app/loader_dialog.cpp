#include "app/loader_dialog.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStyle>

#include "app/about_dialog.h"
#include "app/dialog_template.h"
#include "app/dialog_units.h"
#include "app/operator_prompts.h"
#include "image/chip_model_table.h"

namespace tessaline::app {
namespace {

struct DispatchEntry {
  int id;
  Notification code;
  void (LoaderDialog::*handler)();
};

// Control notifications and their handlers. Controls and notifications not listed take the
// dialog's default handling: the Exit button (id 2) ends the run.
constexpr DispatchEntry kDispatchTable[] = {
    {kIdRefresh, Notification::Clicked, &LoaderDialog::OnRefresh},
    {kIdTxText, Notification::Changed, &LoaderDialog::OnTxTextChanged},
    {kIdTransmitImmediately, Notification::Clicked, &LoaderDialog::OnTransmitImmediately},
    {kIdTransmitTextNow, Notification::Clicked, &LoaderDialog::OnTransmitTextNow},
    {kIdClearReceived, Notification::Clicked, &LoaderDialog::OnClearReceived},
    {kIdClearTransmit, Notification::Clicked, &LoaderDialog::OnClearTransmit},
    {kIdTerminalMode, Notification::Clicked, &LoaderDialog::OnTerminalMode},
    {kIdFileTransferMode, Notification::Clicked, &LoaderDialog::OnFileTransferMode},
    {kIdClearTxCount, Notification::Clicked, &LoaderDialog::OnClearTxCount},
    {kIdClearRxCount, Notification::Clicked, &LoaderDialog::OnClearRxCount},
    {kIdDownload, Notification::Clicked, &LoaderDialog::OnDownload},
    {kIdBrowse, Notification::Clicked, &LoaderDialog::OnBrowse},
    {kIdFindOutputFile, Notification::Clicked, &LoaderDialog::OnFindOutputFile},
    {kIdClearOutputFile, Notification::Clicked, &LoaderDialog::OnClearOutputFileCheck},
    {kIdInDataRaw, Notification::Clicked, &LoaderDialog::OnInDataRaw},
    {kIdClearBuffers, Notification::Clicked, &LoaderDialog::OnClearBuffers},
    {kIdInDataParsed, Notification::Clicked, &LoaderDialog::OnInDataParsed},
    {kIdOutDataRaw, Notification::Clicked, &LoaderDialog::OnOutDataRaw},
    {kIdOutDataParsed, Notification::Clicked, &LoaderDialog::OnOutDataParsed},
    {kIdTestPattern, Notification::Clicked, &LoaderDialog::OnTestPattern},
    {kIdConnect, Notification::Clicked, &LoaderDialog::OnConnectClose},
    {kIdGetBaudrate, Notification::Clicked, &LoaderDialog::OnGetBaudrate},
    {kIdSetBaudrate, Notification::Clicked, &LoaderDialog::OnSetBaudrate},
};

QWidget* MakeControl(const ControlTemplate& c, QWidget* parent) {
  const QString text = QString::fromUtf8(c.text);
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
      edit->setReadOnly(c.flags & kReadOnly);
      edit->setFrame(c.flags & kBorder);
      return edit;
    }
    case ControlKind::MultiLineEdit: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setReadOnly(c.flags & kReadOnly);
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
              .arg(c.flags & kCentredCaption ? QStringLiteral("center") : QStringLiteral("left")));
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
      return combo;
    }
  }
  return new QWidget(parent);
}

}  // namespace

LoaderDialog::LoaderDialog(link::HidBackend& backend, OperatorPrompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_hIcon(QStringLiteral(":/tessaline.png")),
      m_backend(backend),
      m_prompts(prompts) {
  BuildControls();
  WireControls();
  InitDialog();
}

LoaderDialog::~LoaderDialog() {
  m_bClosing = true;
  StopCommand();
  ReleaseDevice();
}

void LoaderDialog::BuildControls() {
  const DialogTemplate& tmpl = MainWindowTemplate();
  setWindowTitle(QString::fromUtf8(tmpl.caption));
  setFont(DialogFont(QString::fromUtf8(tmpl.fontFace), tmpl.pointSize));
  const DialogUnits units = MeasureDialogUnits(font());
  setFixedSize(units.ToPixels(tmpl.w, tmpl.h));

  QWidget* previous = nullptr;
  std::vector<QWidget*> frames;
  for (const ControlTemplate& c : tmpl.controls) {
    QWidget* w = MakeControl(c, this);
    if (c.id != kIdStatic) {
      w->setObjectName(QStringLiteral("control%1").arg(c.id));
      m_controls.insert(c.id, w);
    }
    if (c.kind == ControlKind::ComboBox) {
      // The template gives the height with the list open; closed it is one line high.
      auto* combo = static_cast<QComboBox*>(w);
      const QRect r = units.ToPixels(c.x, c.y, c.w, c.h);
      const int closed = combo->sizeHint().height();
      combo->setGeometry(r.x(), r.y(), r.width(), closed);
      const int row = std::max(1, combo->view()->sizeHintForRow(0));
      combo->setMaxVisibleItems(std::max(1, (r.height() - closed) / row));
    } else {
      w->setGeometry(units.ToPixels(c.x, c.y, c.w, c.h));
    }
    if (c.kind == ControlKind::GroupBox) frames.push_back(w);
    w->setFocusPolicy(c.tabStop ? Qt::StrongFocus
                                : (c.kind == ControlKind::ComboBox ? Qt::ClickFocus : Qt::NoFocus));
    if (!c.visible) w->hide();
    if (c.tabStop) {
      if (previous) setTabOrder(previous, w);
      previous = w;
    }
  }
  // Frames sit behind the controls they surround, so that clicks reach those controls.
  for (QWidget* frame : frames) frame->lower();
}

void LoaderDialog::WireControls() {
  for (const ControlTemplate& c : MainWindowTemplate().controls) {
    if (c.id == kIdStatic) continue;
    QWidget* w = m_controls.value(c.id);
    const int id = c.id;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      connect(button, &QAbstractButton::clicked, this,
              [this, id] { Dispatch(id, Notification::Clicked); });
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
      connect(edit, &QPlainTextEdit::textChanged, this,
              [this, id] { Dispatch(id, Notification::Changed); });
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
      connect(line, &QLineEdit::textChanged, this,
              [this, id] { Dispatch(id, Notification::Changed); });
    }
  }

  // A model name typed into the chip list's text field selects that model once the field is left.
  auto* chips = ControlAs<QComboBox>(kIdChipModel);
  connect(chips->lineEdit(), &QLineEdit::editingFinished, this, [this] { SelectTypedModel(); });
}

void LoaderDialog::InitDialog() {
  auto* chips = ControlAs<QComboBox>(kIdChipModel);
  for (const image::ChipModel& model : image::ChipModelTable::Entries()) {
    chips->addItem(QString::fromLatin1(model.modelName.data(),
                                       static_cast<qsizetype>(model.modelName.size())));
  }
  auto* completer = new QCompleter(chips->model(), chips);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  chips->setCompleter(completer);
  ExchangeData(ExchangeDirection::TowardControls);

  RegisterDeviceNotify();

  // There is no system menu to extend here: the About item lives in the window's context menu
  // (contextMenuEvent) and on F1.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] {
    if (!m_bBusy) OnSysCommand(kIdmAboutBox);
  });

  setWindowIcon(m_hIcon);

  m_strTxPrev.clear();
  m_strTxSent.clear();
  m_bConnected = false;
  EnableAllGroups(false);
  m_bTransmitImmediately = 1;
  EnableControl(kIdTransmitTextNow, false);
  ExchangeData(ExchangeDirection::TowardControls);
  EnableControl(kIdConnect, false);

  Control(kIdExit)->setFocus();
}

QWidget* LoaderDialog::Control(int id) const { return m_controls.value(id, nullptr); }

void LoaderDialog::EnableControl(int id, bool enable) {
  if (QWidget* w = Control(id)) w->setEnabled(enable);
}

void LoaderDialog::ShowMessage(const QString& text) {
  m_prompts.ShowMessage(this, text, MessageIcon::None);
}

void LoaderDialog::Dispatch(int id, Notification code) {
  if (m_bExchanging || m_bBusy) return;
  for (const DispatchEntry& entry : kDispatchTable) {
    if (entry.id == id && entry.code == code) {
      (this->*entry.handler)();
      return;
    }
  }
  if (id == kIdExit && code == Notification::Clicked) reject();
}

void LoaderDialog::OnSysCommand(unsigned command) {
  if ((command & 0xFFF0u) != kIdmAboutBox) return;
  AboutDialog about(this);
  about.exec();
}

void LoaderDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter clicks the push button that has the focus and otherwise does nothing: it never
      // ends the run.
      if (auto* button = qobject_cast<QPushButton*>(focusWidget());
          button && button->isEnabled() && !m_bBusy) {
        button->click();
      }
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);  // Escape ends the run
  }
}

void LoaderDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (m_bBusy) return;
  QMenu menu(this);
  QAction* about = menu.addAction(QString::fromLatin1(kAboutMenuText));
  if (menu.exec(event->globalPos()) == about) OnSysCommand(kIdmAboutBox);
}

void LoaderDialog::timerEvent(QTimerEvent* /*event*/) { OnTimerTick(); }

void LoaderDialog::done(int result) {
  // Every way out (Exit, Escape, the close box) comes here: a command still running is stopped
  // and its thread joined, then the device and the notifications are let go, and only then does
  // the window close and its members go.
  m_bClosing = true;
  StopCommand();
  ReleaseDevice();
  QDialog::done(result);
}

void LoaderDialog::ReleaseDevice() {
  m_deviceNotifier.reset();
  m_programmer.reset();  // joins the receive thread, closes the device
  m_watcher.reset();
}

// --- Commands on the command thread ----------------------------------------------------------

void LoaderDialog::RunCommand(std::function<std::function<void()>(std::stop_token)> work) {
  BeginBusy();
  m_bRemovedDuringCommand = false;
  m_command = std::jthread([this, work = std::move(work)](std::stop_token stop) {
    std::function<void()> finish = work(stop);
    PostToWindow([this, finish = std::move(finish)] {
      if (m_command.joinable()) m_command.join();
      EndBusy();
      const bool removed = m_bRemovedDuringCommand;
      m_bRemovedDuringCommand = false;
      if (removed) {
        RunRemovalSequence();
      } else if (finish) {
        finish();
      }
      Q_EMIT commandFinished();
    });
  });
}

void LoaderDialog::PostToWindow(std::function<void()> call) {
  // Dropped by Qt if the window is gone; ignored once it is closing.
  QMetaObject::invokeMethod(
      this,
      [this, call = std::move(call)] {
        if (!m_bClosing) call();
      },
      Qt::QueuedConnection);
}

void LoaderDialog::StopCommand() {
  if (!m_command.joinable()) return;
  // The download stops before its next payload; a wait in progress ends at once, since the
  // programmer is about to be let go anyway.
  m_command.request_stop();
  if (m_programmer) m_programmer->NotifyRemoved();
  m_command.join();
  m_bBusy = false;
}

void LoaderDialog::BeginBusy() {
  // The controls take no input while the programmer is busy; the progress bar keeps moving.
  m_bBusy = true;
  m_focusBeforeCommand = focusWidget();
  m_enabledBeforeCommand.clear();
  for (QWidget* w : std::as_const(m_controls)) {
    if (w == m_progress || w->isHidden()) continue;
    m_enabledBeforeCommand.insert(w, w->isEnabled());
    w->setEnabled(false);
  }
}

void LoaderDialog::EndBusy() {
  for (auto it = m_enabledBeforeCommand.cbegin(); it != m_enabledBeforeCommand.cend(); ++it) {
    it.key()->setEnabled(it.value());
  }
  m_enabledBeforeCommand.clear();
  m_bBusy = false;
  if (m_focusBeforeCommand && m_focusBeforeCommand->isEnabled()) m_focusBeforeCommand->setFocus();
}

}  // namespace tessaline::app
