// Data exchange between the window's members and its controls, and the enable groups.

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <span>
#include <variant>

#include "app/dialog_template.h"
#include "app/loader_dialog.h"
#include "app/number_text.h"
#include "app/operator_prompts.h"

namespace tessaline::app {
namespace {

// Kinds of link between one control and one member of the window; ExchangeData switches on the
// kind to choose how a value is read, shown or, for Attach, how a widget pointer is stored. A new
// kind needs its own case there.
enum class BindingKind { Text, CheckBox, Radio, Unsigned, Signed, ListIndex, Attach };

using D = LoaderDialog;
using MemberRef = std::variant<QString D::*, std::int32_t D::*, std::uint32_t D::*,
                               QProgressBar * D::*, QPushButton * D::*>;

// One row of the exchange table. The kind must fit both ends: ExchangeData uses the casts for
// CheckBox, Radio and ListIndex without a null check, so the id has to name a widget of that very
// type.
struct Binding {
  int id;
  BindingKind kind;
  // The pointer type held here must match the kind, for example std::uint32_t for Unsigned but
  // std::int32_t for Signed, CheckBox, Radio and ListIndex. A mismatch compiles, and std::get then
  // throws std::bad_variant_access when the exchange reaches the row.
  MemberRef member;
};

// Both directions run these in this order. Edits 1031 and 1032 are bound twice: toward the
// controls the later binding wins, from the controls both members read the same text.
const Binding kExchangeTable[] = {
    {kIdTxText, BindingKind::Text, &D::m_strTxText},
    {kIdRxText, BindingKind::Text, &D::m_strRxText},
    {kIdTransmitImmediately, BindingKind::CheckBox, &D::m_bTransmitImmediately},
    {kIdTerminalMode, BindingKind::Radio, &D::m_nTerminalMode},
    {kIdFileTransferMode, BindingKind::Radio, &D::m_nFileTransferMode},
    {kIdTxCount, BindingKind::Unsigned, &D::m_nTxCountShown},
    {kIdRxCount, BindingKind::Unsigned, &D::m_nRxCountShown},
    {kIdHexPath, BindingKind::Text, &D::m_strHexPath},
    {kIdOutputPath, BindingKind::Text, &D::m_strOutputPath},
    {kIdClearOutputFile, BindingKind::CheckBox, &D::m_bClearOutputFile},
    {kIdProgress, BindingKind::Attach, &D::m_progress},
    {kIdImageLength, BindingKind::Unsigned, &D::m_nBytesPerReport},
    {kIdImageChecksum, BindingKind::Unsigned, &D::m_nReportCount},
    {kIdBaudRate, BindingKind::Unsigned, &D::m_nBaudRate},
    {kIdDeviceName, BindingKind::Text, &D::m_strDeviceName},
    {kIdRefresh, BindingKind::Attach, &D::m_btnRefresh},
    {kIdHidden1049, BindingKind::Attach, &D::m_btnHidden1049},
    {kIdChipModel, BindingKind::ListIndex, &D::m_nChipIndex},
    {kIdConnect, BindingKind::Attach, &D::m_btnConnect},
    {kIdImageLength, BindingKind::Signed, &D::m_nImageLength},
    {kIdImageChecksum, BindingKind::Signed, &D::m_nImageChecksum},
};

const QString kUnsignedPrompt = QStringLiteral("Please enter a positive integer.");
const QString kSignedPrompt = QStringLiteral("Please enter an integer.");

// Any widget other than the two edit types reads as empty text, so a Text binding to one would
// empty its member on an exchange from the controls.
QString TextOf(QWidget* w) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText();
  return {};
}

// Equal text is not set again: setting it would move the cursor, drop the selection and lose the
// undo history, and timer ticks exchange while the operator may be typing.
void SetTextOf(QWidget* w, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    if (line->text() != text) line->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    if (plain->toPlainText() != text) plain->setPlainText(text);
  }
}

void SetRadio(QAbstractButton* radio, bool selected) {
  // An exclusive group keeps its selected button selected; let go of that for a moment.
  QButtonGroup* group = radio->group();
  if (group) group->setExclusive(false);
  // With exclusivity off, checking this button does not clear its neighbour; the neighbour's own
  // binding does that. Exclusivity returns afterwards, so the operator's clicks still move the
  // selection.
  radio->setChecked(selected);
  if (group) group->setExclusive(true);
}

// An index outside the list, such as -1 or, with three entries, 3, selects nothing and wipes the
// typed text. Handlers that write the members back therefore call StoreChipChoice first, or a
// newer choice in the list would be replaced by the old member.
void SetListIndex(QComboBox* combo, std::int32_t index) {
  if (index >= 0 && index < combo->count()) {
    combo->setCurrentIndex(index);
    combo->setEditText(combo->itemText(index));
  } else {
    combo->setCurrentIndex(-1);
    combo->clearEditText();
  }
}

// The exchange's own text changes must not reach the handlers.
class ExchangeLock {
 public:
  // Remembers the flag's earlier value, so that an exchange started inside another one restores
  // true on its way out and the outer one stays locked.
  explicit ExchangeLock(bool& flag) : flag_(flag), outer_(flag) { flag_ = true; }
  ~ExchangeLock() { flag_ = outer_; }
  // A copy would restore the flag a second time, possibly while an exchange still runs.
  ExchangeLock(const ExchangeLock&) = delete;
  ExchangeLock& operator=(const ExchangeLock&) = delete;

 private:
  bool& flag_;
  bool outer_;
};

}  // namespace

// Walks the table once in the given direction. Toward the controls it returns true; from the
// controls it stops at the first edit that holds no number and returns false. Nothing is rolled
// back: members bound earlier already have their new values, later ones keep the old. A bad baud
// rate, for instance, leaves m_strHexPath updated but m_nChipIndex unread.
bool LoaderDialog::ExchangeData(ExchangeDirection direction, ExchangeReport report) {
  const bool toward = direction == ExchangeDirection::TowardControls;
  // Held until return, hence also while the prompt below is open, so Dispatch ignores
  // notifications during it.
  ExchangeLock lock(m_bExchanging);

  for (const Binding& b : kExchangeTable) {
    QWidget* w = Control(b.id);
    switch (b.kind) {
      case BindingKind::Text: {
        QString& member = this->*std::get<QString D::*>(b.member);
        if (toward) {
          SetTextOf(w, member);
        } else {
          member = TextOf(w);
        }
        break;
      }
      case BindingKind::CheckBox: {
        std::int32_t& member = this->*std::get<std::int32_t D::*>(b.member);
        auto* box = qobject_cast<QCheckBox*>(w);
        if (toward) {
          box->setChecked(member == 1);
        } else {
          member = box->isChecked() ? 1 : 0;
        }
        break;
      }
      case BindingKind::Radio: {
        std::int32_t& member = this->*std::get<std::int32_t D::*>(b.member);
        auto* radio = qobject_cast<QRadioButton*>(w);
        if (toward) {
          // Zero means selected and anything else means clear: OnTerminalMode stores 0 and 1,
          // which checks the terminal button and clears the file-transfer one. Reading back gives
          // 0 or -1, so compare with 0, not with 1.
          SetRadio(radio, member == 0);
        } else {
          member = radio->isChecked() ? 0 : -1;
        }
        break;
      }
      case BindingKind::Unsigned:
      case BindingKind::Signed: {
        const bool isUnsigned = b.kind == BindingKind::Unsigned;
        if (toward) {
          const QString text = isUnsigned
                                   ? QString::number(this->*std::get<std::uint32_t D::*>(b.member))
                                   : QString::number(this->*std::get<std::int32_t D::*>(b.member));
          // For an edit bound twice this runs twice: with m_nReportCount 500 and m_nImageChecksum
          // 0, the checksum edit receives "500" and then "0".
          SetTextOf(w, text);
          break;
        }
        const QString text = TextOf(w);
        // The view borrows the buffer of `text`, which must stay alive and unchanged until the
        // scan is done.
        const std::u16string_view view(reinterpret_cast<const char16_t*>(text.utf16()),
                                       static_cast<std::size_t>(text.size()));
        bool read = false;
        if (isUnsigned) {
          if (const auto value = ScanUnsigned(view)) {
            this->*std::get<std::uint32_t D::*>(b.member) = *value;
            read = true;
          }
        } else if (const auto value = ScanSigned(view)) {
          this->*std::get<std::int32_t D::*>(b.member) = *value;
          read = true;
        }
        if (!read) {
          if (report == ExchangeReport::Prompt) {
            m_prompts.ShowMessage(this, isUnsigned ? kUnsignedPrompt : kSignedPrompt,
                                  MessageIcon::Warning);
            // Focus moves after the message, and the selection lets the operator type straight
            // over the faulty text.
            w->setFocus(Qt::OtherFocusReason);
            if (auto* line = qobject_cast<QLineEdit*>(w)) line->selectAll();
          }
          return false;
        }
        break;
      }
      case BindingKind::ListIndex: {
        std::int32_t& member = this->*std::get<std::int32_t D::*>(b.member);
        auto* combo = qobject_cast<QComboBox*>(w);
        if (toward) {
          SetListIndex(combo, member);
        } else {
          member = combo->currentIndex();
        }
        break;
      }
      case BindingKind::Attach: {
        // Done once, at the first exchange; later exchanges leave the attachment alone.
        if (m_bControlsAttached) break;
        if (auto* bar = std::get_if<QProgressBar * D::*>(&b.member)) {
          this->*(*bar) = qobject_cast<QProgressBar*>(w);
        } else {
          this->*std::get<QPushButton * D::*>(b.member) = qobject_cast<QPushButton*>(w);
        }
        break;
      }
    }
  }
  // Reached only when the whole table has run, so a first exchange that stops at an edit leaves
  // the attaching to be repeated by the next.
  m_bControlsAttached = true;
  return true;
}

// --- Enable groups ---------------------------------------------------------------------------

namespace {

constexpr int kModeGroup[] = {kIdTerminalMode, kIdFileTransferMode};
constexpr int kCounterGroup[] = {kIdRxCount,      kIdTxCount,      kIdTxCountLabel,
                                 kIdRxCountLabel, kIdClearRxCount, kIdClearTxCount};
// The chip label is switched here, but the chip list itself belongs to no group.
constexpr int kHistoryGroup[] = {kIdInDataParsed, kIdOutDataParsed,  kIdOutDataRaw,
                                 kIdInDataRaw,    kIdClearBuffers,   kIdChipLabel,
                                 kIdRawDataLabel, kIdParsedDataLabel};
constexpr int kProgressGroup[] = {kIdProgress};
constexpr int kTerminalGroup[] = {kIdRxText,        kIdTxText,         kIdTransmitImmediately,
                                  kIdClearReceived, kIdClearTransmit,  kIdInputLabel,
                                  kIdOutputLabel,   kIdTransmitTextNow};
// Download belongs here, so EnableAllGroups(true) does not enable it; a successful Connect does.
constexpr int kFileTransferGroup[] = {kIdOutputPath, kIdHexPath,         kIdFindOutputFile,
                                      kIdBrowse,     kIdClearOutputFile, kIdDownload,
                                      kIdRxedLabel,  kIdTxLabel};
// Connect belongs here, so it follows EnableAllGroups in both directions.
constexpr int kTestPatternGroup[] = {kIdImageLength, kIdImageChecksum, kIdTestPattern,
                                     kIdConnect,     kIdLengthLabel,   kIdBytesPerReportLabel,
                                     kIdTestNote};
constexpr int kBaudGroup[] = {kIdGetBaudrate, kIdSetBaudrate, kIdBaudRate, kIdChecksumLabel};

}  // namespace

void LoaderDialog::EnableModeGroup(bool enable) {
  for (int id : kModeGroup) EnableControl(id, enable);
  // Whatever the flag, both mode buttons end up cleared.
  m_nTerminalMode = 1;
  // Any value but 0 clears a button, so 1 in both members leaves neither mode selected.
  m_nFileTransferMode = 1;
  // This rewrites every bound control from the members, so whatever the operator has changed since
  // the last exchange must be stored before this method, or EnableAllGroups, is called.
  ExchangeData(ExchangeDirection::TowardControls);
}

void LoaderDialog::EnableCounterGroup(bool enable) {
  for (int id : kCounterGroup) EnableControl(id, enable);
}

void LoaderDialog::EnableHistoryGroup(bool enable) {
  for (int id : kHistoryGroup) EnableControl(id, enable);
}

void LoaderDialog::EnableProgressGroup(bool enable) {
  for (int id : kProgressGroup) EnableControl(id, enable);
}

void LoaderDialog::EnableTerminalGroup(bool enable) {
  for (int id : kTerminalGroup) EnableControl(id, enable);
}

void LoaderDialog::EnableFileTransferGroup(bool enable) {
  // Browse stays usable whatever the flag.
  for (int id : kFileTransferGroup) EnableControl(id, id == kIdBrowse ? true : enable);
}

void LoaderDialog::EnableTestPatternGroup(bool enable) {
  for (int id : kTestPatternGroup) EnableControl(id, enable);
}

void LoaderDialog::EnableBaudGroup(bool enable) {
  for (int id : kBaudGroup) EnableControl(id, enable);
}

// Used with true once a programmer is opened and with false once it is removed. The mode group's
// exchange runs first, on the members as the caller left them.
void LoaderDialog::EnableAllGroups(bool enable) {
  EnableModeGroup(enable);
  EnableCounterGroup(enable);
  EnableHistoryGroup(enable);
  EnableProgressGroup(enable);
  EnableBaudGroup(enable);
  EnableTestPatternGroup(enable);
  // Turning everything on leaves the terminal and file-transfer groups as they are.
  if (!enable) {
    EnableFileTransferGroup(false);
    EnableTerminalGroup(false);
  }
}

}  // namespace tessaline::app
