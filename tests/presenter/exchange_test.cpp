// The window's state after start-up, the data exchange between members and controls, the enable
// groups and the chip choice, over a fake view.

#include <gtest/gtest.h>

#include "tests/presenter/presenter_rig.h"

namespace tessaline::presenter {
namespace {

using testing::PresenterRig;

TEST(Exchange, StartsAsAfterWindowInitialisation) {
  PresenterRig t;
  auto& v = t.view;
  EXPECT_TRUE(v.GetCheck(kIdTransmitImmediately));
  EXPECT_FALSE(v.GetCheck(kIdTerminalMode));
  EXPECT_FALSE(v.GetCheck(kIdFileTransferMode));
  EXPECT_FALSE(v.IsEnabled(kIdTransmitTextNow));
  EXPECT_FALSE(v.IsEnabled(kIdConnect));
  EXPECT_EQ(v.GetText(kIdImageLength), u"0");
  EXPECT_EQ(v.GetText(kIdImageChecksum), u"0");
  EXPECT_EQ(v.GetText(kIdBaudRate), u"2400");
  ASSERT_EQ(v.items[kIdChipModel].size(), 145u);
  EXPECT_EQ(v.items[kIdChipModel][0], u"C8051F000");
  EXPECT_EQ(v.GetSelection(kIdChipModel), -1);
  EXPECT_TRUE(v.GetText(kIdChipModel).empty());
  EXPECT_EQ(t.p().chipIndex(), -1);
  EXPECT_EQ(t.p().diagnostics().reportCount(), 500u);
  EXPECT_EQ(v.focus, kIdBrowse);  // never Exit, where a stray Enter would end the window
  EXPECT_EQ(t.p().linkState(), LinkState::Closed);
  EXPECT_TRUE(v.messages.empty());
  EXPECT_TRUE(v.timers.empty());  // no timer is started
}

// What an exchange from the controls makes of the text in kIdImageLength (kIdImageChecksum
// holds "7").
struct NumberCase {
  std::u16string text;
  bool ok;
  std::uint32_t bytesPerReport;  // first binding of kIdImageLength, "%lu"
  std::u16string imageLength;    // second binding, "%d", as shown again
};

TEST(Exchange, NumberEditsReadAsUnsignedThenSignedAndStopAtTheFirstNonNumber) {
  const NumberCase cases[] = {
      {u"12abc", true, 12u, u"12"},
      {u"  300", true, 300u, u"300"},
      {u"-1", true, 4294967295u, u"-1"},
      {u"4294967295", true, 4294967295u, u"-1"},
      {u"abc", false, 0, u"0"},
      {u"", false, 0, u"0"},
      {u"-", false, 0, u"0"},
  };
  for (const Language language : {Language::Chinese, Language::English}) {
    for (const NumberCase& c : cases) {
      SCOPED_TRACE(ToUtf8(c.text));
      PresenterRig t({.language = language});
      auto& v = t.view;
      v.ChooseItem(kIdChipModel, 5);
      v.Type(kIdImageLength, c.text);
      v.Type(kIdImageChecksum, u"7");
      v.Type(kIdBaudRate, u"9600");

      EXPECT_EQ(t.p().ExchangeData(ExchangeDirection::FromControls), c.ok);
      if (c.ok) {
        EXPECT_TRUE(v.messages.empty());
        EXPECT_EQ(t.p().diagnostics().bytesPerReport(), c.bytesPerReport);
        EXPECT_EQ(t.p().diagnostics().reportCount(), 7u);
        EXPECT_EQ(t.p().diagnostics().baudRate(), 9600u);
        EXPECT_EQ(t.p().chipIndex(), 5);
      } else {
        // The unsigned binding runs first and stops the exchange: its message in the window's
        // language, with a warning icon, then the focus on the edit with its text selected.
        ASSERT_EQ(v.messages.size(), 1u);
        EXPECT_EQ(v.messages[0].text, language == Language::Chinese
                                          ? u"请输入一个正整数。"
                                          : u"Please enter a positive integer.");
        EXPECT_EQ(v.messages[0].icon, MessageIcon::Warning);
        EXPECT_EQ(v.focus, kIdImageLength);
        EXPECT_TRUE(v.focusSelectsAll);
        // Nothing after the failing binding moved.
        EXPECT_EQ(t.p().diagnostics().reportCount(), 500u);
        EXPECT_EQ(t.p().diagnostics().baudRate(), 2400u);
        EXPECT_EQ(t.p().chipIndex(), -1);
      }
      // Toward the controls the image member wins the shared edit.
      t.p().ExchangeData(ExchangeDirection::TowardControls);
      EXPECT_EQ(v.GetText(kIdImageLength), c.imageLength);
    }
  }
}

TEST(Exchange, EmptyChecksumEditFailsAfterTheLengthEditWasRead) {
  PresenterRig t({.language = Language::English});
  t.view.Type(kIdImageLength, u"64");
  t.view.Type(kIdImageChecksum, u"");
  EXPECT_FALSE(t.p().ExchangeData(ExchangeDirection::FromControls));
  EXPECT_EQ(t.p().diagnostics().bytesPerReport(), 64u);  // binding 12 ran
  EXPECT_EQ(t.p().diagnostics().reportCount(), 500u);    // binding 13 failed
  EXPECT_EQ(t.view.focus, kIdImageChecksum);
  ASSERT_EQ(t.view.messages.size(), 1u);
  EXPECT_EQ(t.view.messages[0].text, u"Please enter a positive integer.");
}

TEST(Exchange, QuietExchangeStopsWithoutAMessageOrMovingTheFocus) {
  PresenterRig t;
  t.view.Type(kIdImageLength, u"abc");
  EXPECT_FALSE(t.p().ExchangeData(ExchangeDirection::FromControls, ExchangeReport::Quiet));
  EXPECT_TRUE(t.view.messages.empty());
  EXPECT_EQ(t.view.focus, kIdBrowse);
}

TEST(Exchange, RadioCheckAndListBindings) {
  PresenterRig t;
  auto& v = t.view;
  // From the controls: a radio member is 0 when selected and -1 when not; toward them, a radio
  // button is selected for 0 only. Each is a group of its own.
  v.SetCheck(kIdTerminalMode, true);
  v.SetCheck(kIdFileTransferMode, true);
  v.SetCheck(kIdTransmitImmediately, false);
  v.ChooseItem(kIdChipModel, 144);
  t.p().ExchangeData(ExchangeDirection::FromControls);
  v.SetCheck(kIdTerminalMode, false);
  v.SetCheck(kIdFileTransferMode, false);
  v.SetCheck(kIdTransmitImmediately, true);
  v.ChooseItem(kIdChipModel, -1);
  t.p().ExchangeData(ExchangeDirection::TowardControls);
  EXPECT_TRUE(v.GetCheck(kIdTerminalMode));
  EXPECT_TRUE(v.GetCheck(kIdFileTransferMode));
  EXPECT_FALSE(v.GetCheck(kIdTransmitImmediately));
  EXPECT_EQ(v.GetSelection(kIdChipModel), 144);
  EXPECT_EQ(v.GetText(kIdChipModel), v.items[kIdChipModel][144]);

  // Text typed into the list's field is not read; the list's selection is.
  v.ChooseItem(kIdChipModel, -1);
  v.texts[kIdChipModel] = u"C8051F340";
  t.p().ExchangeData(ExchangeDirection::FromControls);
  EXPECT_EQ(t.p().chipIndex(), -1);
}

TEST(Exchange, TypedModelNameSelectsThatModelWhenTheFieldIsLeft) {
  PresenterRig t;
  auto& v = t.view;
  const auto& models = v.items[kIdChipModel];
  const int f340 =
      static_cast<int>(std::find(models.begin(), models.end(), u"C8051F340") - models.begin());
  ASSERT_LT(f340, 145);
  struct Case {
    std::u16string typed;
    int index;
  };
  for (const Case& c : {Case{u"c8051f340", f340}, Case{u" C8051F000 ", 0}, Case{u"F340", -1},
                        Case{u"", -1}, Case{u"中文", -1}}) {
    SCOPED_TRACE(ToUtf8(c.typed));
    v.ChooseItem(kIdChipModel, 3);
    v.texts[kIdChipModel] = c.typed;
    v.LeaveField(kIdChipModel);
    EXPECT_EQ(v.GetSelection(kIdChipModel), c.index);
    EXPECT_EQ(v.GetText(kIdChipModel), c.index >= 0 ? models[c.index] : c.typed);
  }
}

TEST(Exchange, TextTheExchangeWritesDoesNotReachTheChangeHandler) {
  PresenterRig t;
  // With immediate transmit on, the change handler of kIdTxText sends what the text gained.
  t.PlugIn();
  const auto& out = t.p().programmer()->OutReports();
  t.view.texts[kIdTxText] = u"hello";
  t.p().ExchangeData(ExchangeDirection::FromControls);
  t.view.Type(kIdTxText, u"hello!");  // a change in the control itself reaches the handler
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][1], 5);  // "hello", the member as last exchanged

  t.view.texts[kIdTxText] = u"hello world";
  t.p().ExchangeData(ExchangeDirection::FromControls);
  t.view.texts[kIdTxText] = u"x";
  t.p().ExchangeData(ExchangeDirection::TowardControls);  // its own change reaches no handler
  EXPECT_EQ(t.view.GetText(kIdTxText), u"hello world");
  EXPECT_EQ(out.size(), 1u);
}

TEST(Exchange, AllGroupsOnLeavesTerminalAndFileTransferAndClearsTheModeButtons) {
  PresenterRig t;
  t.p().EnableAllGroups(false);
  t.view.SetCheck(kIdTerminalMode, true);
  t.p().ExchangeData(ExchangeDirection::FromControls);
  t.p().EnableAllGroups(true);
  EXPECT_FALSE(t.view.IsEnabled(kIdDownload));  // file-transfer group left off
  EXPECT_FALSE(t.view.IsEnabled(kIdTxText));    // terminal group left off
  EXPECT_TRUE(t.view.IsEnabled(kIdImageLength));
  EXPECT_TRUE(t.view.IsEnabled(kIdBrowse));  // in the file-transfer group, but always usable
  EXPECT_FALSE(t.view.GetCheck(kIdTerminalMode));
  EXPECT_FALSE(t.view.GetCheck(kIdFileTransferMode));
}

}  // namespace
}  // namespace tessaline::presenter
