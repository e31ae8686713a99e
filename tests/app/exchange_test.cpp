// Data exchange between members and controls, the enable groups and the state after start-up.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "app/dialog_template.h"
#include "tests/app/window_harness.h"

namespace tessaline::app {
namespace {

using testing::NoDevices;
using testing::RecordingPrompts;
using testing::SetText;
using testing::TextOf;

class ExchangeTest : public ::testing::Test {
 protected:
  // The window is shown because several tests follow the keyboard focus. If it never becomes
  // exposed, the fatal failure here keeps the test body from running.
  void SetUp() override {
    dialog = std::make_unique<LoaderDialog>(backend, prompts);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }
  LoaderDialog& d() { return *dialog; }

  NoDevices backend;
  RecordingPrompts prompts;
  std::unique_ptr<LoaderDialog> dialog;
};

TEST_F(ExchangeTest, StartsAsAfterWindowInitialisation) {
  EXPECT_TRUE(d().ControlAs<QCheckBox>(kIdTransmitImmediately)->isChecked());
  EXPECT_FALSE(d().ControlAs<QRadioButton>(kIdTerminalMode)->isChecked());
  EXPECT_FALSE(d().ControlAs<QRadioButton>(kIdFileTransferMode)->isChecked());
  EXPECT_FALSE(d().Control(kIdTransmitTextNow)->isEnabled());
  EXPECT_FALSE(d().Control(kIdConnect)->isEnabled());
  EXPECT_EQ(TextOf(d(), kIdImageLength), QStringLiteral("0"));
  EXPECT_EQ(TextOf(d(), kIdImageChecksum), QStringLiteral("0"));
  auto* chips = d().ControlAs<QComboBox>(kIdChipModel);
  EXPECT_EQ(chips->count(), 145);
  EXPECT_EQ(chips->itemText(0), QStringLiteral("C8051F000"));
  // -1 means no model is chosen. 0 could not serve for that, as it is the first real entry.
  EXPECT_EQ(chips->currentIndex(), -1);
  EXPECT_TRUE(chips->currentText().isEmpty());
  EXPECT_EQ(d().m_nChipIndex, -1);
  // The member holds 500 while edit 1032, which it shares with the image checksum, shows 0: the
  // checksum's binding writes later and wins.
  EXPECT_EQ(d().m_nReportCount, 500u);
  EXPECT_EQ(d().m_nBaudRate, 2400u);
  EXPECT_EQ(d().focusWidget(), d().Control(kIdExit));
  EXPECT_TRUE(prompts.messages.empty());
}

// What an exchange from the controls makes of the text in edit 1031 (1032 holds "7").
struct NumberCase {
  QString text;
  // When false, the two numbers below are not compared; the test checks instead that the members
  // kept their preset values.
  bool ok;
  std::uint32_t bytesPerReport;  // first binding of 1031, "%lu"
  std::int32_t imageLength;      // second binding of 1031, "%d"
};

TEST_F(ExchangeTest, NumberEditsReadAsUnsignedThenSigned) {
  // Reading skips leading blanks and stops at the first character that is no digit, so "12abc"
  // gives 12. A minus sign wraps in the unsigned reading: "-25" becomes 4294967296 - 25 =
  // 4294967271. In the signed reading 4294967295 comes back as -1. Text without a digit fails.
  const NumberCase cases[] = {
      {QStringLiteral("12abc"), true, 12u, 12},
      {QStringLiteral("  300"), true, 300u, 300},
      {QStringLiteral("-1"), true, 4294967295u, -1},
      {QStringLiteral("-25"), true, 4294967271u, -25},
      {QStringLiteral("4294967295"), true, 4294967295u, -1},
      {QStringLiteral("abc"), false, 0, 0},
      {QStringLiteral(""), false, 0, 0},
      {QStringLiteral("-"), false, 0, 0},
  };
  d().EnableTestPatternGroup(true);  // the edits take input while a programmer is open
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    prompts.messages.clear();
    // The members are preset again in every round, because a successful round changes them and the
    // failure checks depend on known values.
    d().m_nBytesPerReport = 0;
    d().m_nReportCount = 500;
    d().m_nBaudRate = 2400;
    d().m_strDeviceName = QStringLiteral("before");
    // The member says 3 and the list 5, which shows whether the list's binding ran: 5 after a
    // complete exchange, 3 after one that stopped early.
    d().m_nChipIndex = 3;
    d().m_nImageLength = 0;
    d().m_nImageChecksum = 0;
    d().ControlAs<QComboBox>(kIdChipModel)->setCurrentIndex(5);
    SetText(d(), kIdImageLength, c.text);
    // Edit 1032 also feeds two members, so a complete exchange puts 7 into both m_nReportCount and
    // m_nImageChecksum.
    SetText(d(), kIdImageChecksum, QStringLiteral("7"));

    const bool ok = d().ExchangeData(ExchangeDirection::FromControls);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_TRUE(prompts.messages.empty());
      EXPECT_EQ(d().m_nBytesPerReport, c.bytesPerReport);
      EXPECT_EQ(d().m_nImageLength, c.imageLength);
      EXPECT_EQ(d().m_nReportCount, 7u);
      EXPECT_EQ(d().m_nImageChecksum, 7);
      EXPECT_EQ(d().m_nChipIndex, 5);
      continue;
    }
    // The unsigned binding runs first and stops the exchange: its message, with a warning icon,
    // then the focus on the edit with its whole text selected.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("Please enter a positive integer."));
    EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Warning);
    auto* edit = d().ControlAs<QLineEdit>(kIdImageLength);
    EXPECT_EQ(d().focusWidget(), edit);
    // Compared with the edit's own text so that the check also holds for the empty case, where
    // nothing can be selected.
    EXPECT_EQ(edit->selectedText(), edit->text());
    // Nothing after the failing binding moved.
    EXPECT_EQ(d().m_nReportCount, 500u);
    EXPECT_EQ(d().m_nBaudRate, 2400u);
    EXPECT_EQ(d().m_strDeviceName, QStringLiteral("before"));
    EXPECT_EQ(d().m_nChipIndex, 3);
    EXPECT_EQ(d().m_nImageLength, 0);
    EXPECT_EQ(d().m_nImageChecksum, 0);
  }
}

// An exchange that fails partway is not rolled back. Members bound before the failing edit have
// new values and the later ones keep their old ones, so a false result means a mixed state.
TEST_F(ExchangeTest, EmptyChecksumEditFailsAfterTheLengthEditWasRead) {
  d().EnableTestPatternGroup(true);
  SetText(d(), kIdImageLength, QStringLiteral("64"));
  SetText(d(), kIdImageChecksum, QString());
  EXPECT_FALSE(d().ExchangeData(ExchangeDirection::FromControls));
  EXPECT_EQ(d().m_nBytesPerReport, 64u);  // binding 12 ran
  EXPECT_EQ(d().m_nReportCount, 500u);    // binding 13 failed
  // The length edit held a valid 64, yet only its first member received it; the second binding of
  // that edit comes after the failure.
  EXPECT_EQ(d().m_nImageLength, 0);       // binding 20 never ran
  EXPECT_EQ(d().focusWidget(), d().Control(kIdImageChecksum));
}

TEST_F(ExchangeTest, QuietExchangeStopsWithoutAMessageOrMovingTheFocus) {
  SetText(d(), kIdImageLength, QStringLiteral("abc"));
  EXPECT_FALSE(d().ExchangeData(ExchangeDirection::FromControls, ExchangeReport::Quiet));
  EXPECT_TRUE(prompts.messages.empty());
  // The focus is still where start-up put it.
  EXPECT_EQ(d().focusWidget(), d().Control(kIdExit));
}

TEST_F(ExchangeTest, TowardTheControlsTheImageMembersWinTheSharedEdits) {
  // 11 and 22 go into edits 1031 and 1032 first and are then overwritten by -5 and 65535, so these
  // two never stay visible.
  d().m_nBytesPerReport = 11;
  d().m_nReportCount = 22;
  d().m_nImageLength = -5;
  d().m_nImageChecksum = 65535;
  d().m_strHexPath = QStringLiteral("/tmp/x.hex");
  d().m_strDeviceName = QStringLiteral("QMV--RDWPN0001");
  EXPECT_TRUE(d().ExchangeData(ExchangeDirection::TowardControls));
  EXPECT_EQ(TextOf(d(), kIdImageLength), QStringLiteral("-5"));
  EXPECT_EQ(TextOf(d(), kIdImageChecksum), QStringLiteral("65535"));
  EXPECT_EQ(TextOf(d(), kIdHexPath), QStringLiteral("/tmp/x.hex"));
  EXPECT_EQ(TextOf(d(), kIdDeviceName), QStringLiteral("QMV--RDWPN0001"));
  EXPECT_EQ(TextOf(d(), kIdBaudRate), QStringLiteral("2400"));
}

TEST_F(ExchangeTest, RadioCheckAndListBindings) {
  auto* terminal = d().ControlAs<QRadioButton>(kIdTerminalMode);
  auto* transfer = d().ControlAs<QRadioButton>(kIdFileTransferMode);
  auto* immediate = d().ControlAs<QCheckBox>(kIdTransmitImmediately);
  auto* chips = d().ControlAs<QComboBox>(kIdChipModel);

  // Toward the controls: a radio button is selected for 0 only; each is a group of its own.
  d().m_nTerminalMode = 0;
  d().m_nFileTransferMode = 0;
  d().m_bTransmitImmediately = 0;
  // The last valid entry: the list has 145 models, numbered 0 to 144.
  d().m_nChipIndex = 144;
  d().ExchangeData(ExchangeDirection::TowardControls);
  EXPECT_TRUE(terminal->isChecked());
  EXPECT_TRUE(transfer->isChecked());
  EXPECT_FALSE(immediate->isChecked());
  EXPECT_EQ(chips->currentIndex(), 144);
  EXPECT_EQ(chips->currentText(), chips->itemText(144));

  d().m_nTerminalMode = -1;
  // A value other than 0 leaves the button unselected, so 1 acts here like the -1 above.
  d().m_nFileTransferMode = 1;
  d().m_bTransmitImmediately = 1;
  d().m_nChipIndex = 145;  // outside the list: no selection, empty field
  d().ExchangeData(ExchangeDirection::TowardControls);
  EXPECT_FALSE(terminal->isChecked());
  EXPECT_FALSE(transfer->isChecked());
  EXPECT_TRUE(immediate->isChecked());
  EXPECT_EQ(chips->currentIndex(), -1);
  EXPECT_TRUE(chips->currentText().isEmpty());

  // From the controls: 0 when selected, -1 when not; typed text in the list's field is not read.
  terminal->setChecked(true);
  // Changes only the text of the field; the current index stays at -1, and that index is what the
  // exchange reads.
  chips->setEditText(QStringLiteral("C8051F340"));
  d().ExchangeData(ExchangeDirection::FromControls);
  EXPECT_EQ(d().m_nTerminalMode, 0);
  // The member held 1 before. An unselected button reads back as -1, so a trip through the
  // controls does not preserve the original number.
  EXPECT_EQ(d().m_nFileTransferMode, -1);
  EXPECT_EQ(d().m_bTransmitImmediately, 1);
  EXPECT_EQ(d().m_nChipIndex, -1);
}

TEST_F(ExchangeTest, TypedModelNameSelectsThatModelWhenTheFieldIsLeft) {
  auto* chips = d().ControlAs<QComboBox>(kIdChipModel);
  struct Case {
    QString typed;
    int index;
  };
  // Looked up instead of written as a number, so the test does not depend on this model's position
  // in the list.
  const int f340 = chips->findText(QStringLiteral("C8051F340"));
  ASSERT_GE(f340, 0);
  // The match ignores case but needs the whole name: "c8051f340" is found, while "F340", only a
  // part of it, selects nothing.
  for (const Case& c :
       {Case{QStringLiteral("c8051f340"), f340}, Case{QStringLiteral("C8051F000"), 0},
        Case{QStringLiteral("F340"), -1}, Case{QString(), -1}}) {
    SCOPED_TRACE(c.typed.toStdString());
    // Each round starts from entry 3, which is no expected result, so the index checked below must
    // come from the handler.
    chips->setCurrentIndex(3);
    chips->setEditText(c.typed);
    // Emitted by hand because setting the text from code does not make the line edit send this
    // signal.
    Q_EMIT chips->lineEdit()->editingFinished();
    EXPECT_EQ(chips->currentIndex(), c.index);
    // Text that matches no model stays in the field as typed, although nothing is selected.
    EXPECT_EQ(chips->currentText(), c.index >= 0 ? chips->itemText(c.index) : c.typed);
  }
}

TEST_F(ExchangeTest, TextTheExchangeWritesDoesNotReachTheChangeHandler) {
  // The change handler of edit 1002 remembers the member's text in m_strTxPrev.
  d().m_strTxText = QStringLiteral("hello");
  d().ExchangeData(ExchangeDirection::TowardControls);
  EXPECT_EQ(d().ControlAs<QPlainTextEdit>(kIdTxText)->toPlainText(), QStringLiteral("hello"));
  // The exchange did change the edit's text; had the handler run, this would now be "hello".
  EXPECT_TRUE(d().m_strTxPrev.isEmpty());
  // A change made in the control itself does reach it.
  d().ControlAs<QPlainTextEdit>(kIdTxText)->setPlainText(QStringLiteral("hello!"));
  // The handler copies the member, not the edit. Without an exchange the member is still "hello"
  // although the edit already says "hello!".
  EXPECT_EQ(d().m_strTxPrev, QStringLiteral("hello"));
}

// Which of the given controls each group operation turns off, starting with all of them on.
TEST_F(ExchangeTest, EnableGroupsTouchExactlyTheirControls) {
  struct Case {
    // The group operation as a pointer to member, so that one loop can run each of them on the
    // same window.
    void (LoaderDialog::*op)(bool);
    std::vector<int> off;
  };
  const Case cases[] = {
      {&LoaderDialog::EnableModeGroup, {1011, 1012}},
      {&LoaderDialog::EnableCounterGroup, {1016, 1015, 1033, 1034, 1018, 1017}},
      {&LoaderDialog::EnableHistoryGroup, {1025, 1027, 1026, 1023, 1024, 1041, 1039, 1040}},
      {&LoaderDialog::EnableProgressGroup, {1030}},
      {&LoaderDialog::EnableTerminalGroup, {1001, 1002, 1003, 1005, 1006, 1014, 1013, 1004}},
      {&LoaderDialog::EnableFileTransferGroup, {1009, 1010, 1007, 1020, 1019, 1021, 1022}},
      {&LoaderDialog::EnableTestPatternGroup, {1031, 1032, 1028, 1029, 1046, 1045, 1044}},
      {&LoaderDialog::EnableBaudGroup, {1035, 1037, 1036, 1038}},
  };
  std::vector<int> ids;
  for (const ControlTemplate& c : MainWindowTemplate().controls) {
    // Controls under kIdStatic are left out, so this test says nothing about them.
    if (c.id != kIdStatic) ids.push_back(c.id);
  }
  for (const Case& c : cases) {
    // Everything is switched on before each case, so whatever is off afterwards was turned off by
    // this one operation and not by start-up.
    for (int id : ids) d().EnableControl(id, true);
    (d().*c.op)(false);
    std::vector<int> off;
    for (int id : ids) {
      if (!d().Control(id)->isEnabled()) off.push_back(id);
    }
    // Both lists are sorted because the found ids follow the template's order and the table has
    // its own; only membership counts.
    std::sort(off.begin(), off.end());
    std::vector<int> expected = c.off;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(off, expected);
    (d().*c.op)(true);
    for (int id : c.off) EXPECT_TRUE(d().Control(id)->isEnabled()) << id;
  }
  // Browse belongs to the file-transfer group but stays usable.
  EXPECT_TRUE(d().Control(kIdBrowse)->isEnabled());
}

TEST_F(ExchangeTest, AllGroupsOnLeavesTerminalAndFileTransferAndClearsTheModeButtons) {
  // Switches the groups off first, so that controls found enabled at the end owe it to the call
  // with true.
  d().EnableAllGroups(false);
  d().ControlAs<QRadioButton>(kIdTerminalMode)->setChecked(true);
  // Mode selected in both member and button, so that the clearing below is a visible change.
  d().m_nTerminalMode = 0;
  d().EnableAllGroups(true);
  EXPECT_FALSE(d().Control(kIdDownload)->isEnabled());  // file-transfer group left off
  EXPECT_FALSE(d().Control(kIdTxText)->isEnabled());    // terminal group left off
  EXPECT_TRUE(d().Control(kIdImageLength)->isEnabled());
  // The unselected value here is 1, not the -1 an exchange from the controls gives; a comparison
  // with -1 alone would miss it.
  EXPECT_EQ(d().m_nTerminalMode, 1);
  EXPECT_EQ(d().m_nFileTransferMode, 1);
  EXPECT_FALSE(d().ControlAs<QRadioButton>(kIdTerminalMode)->isChecked());
}

}  // namespace
}  // namespace tessaline::app
