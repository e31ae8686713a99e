// The texts of the window in both languages, and how the language is chosen.

#include "presenter/catalogue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <system_error>

#include "presenter/language.h"
#include "presenter/operator_texts.h"
#include "presenter/text.h"
#include "tests/platform.h"
#include "tests/presenter/fake_view.h"

namespace tessaline::presenter {
namespace {

TEST(Catalogue, EveryMessageHasATextInBothLanguages) {
  for (auto i = 0; i < static_cast<int>(MsgId::kCount); ++i) {
    const auto id = static_cast<MsgId>(i);
    SCOPED_TRACE(i);
    EXPECT_FALSE(Text(id, Language::Chinese).empty());
    EXPECT_FALSE(Text(id, Language::English).empty());
  }
  EXPECT_TRUE(Text(MsgId::kCount, Language::Chinese).empty());
}

TEST(Catalogue, VisibleTextsDifferByLanguageAndChineseIsTheVendorsOwn) {
  // The visible captions and every operator message have English words of their own.
  for (MsgId id :
       {MsgId::WindowTitle, MsgId::ExitButton, MsgId::ConnectButton, MsgId::CloseButton,
        MsgId::ChipLabel, MsgId::NoProgrammer, MsgId::Disconnected, MsgId::DownloadComplete,
        MsgId::EnterUnsigned, MsgId::EnterSigned, MsgId::DownloadIncomplete, MsgId::NoAnswer}) {
    EXPECT_NE(Text(id, Language::Chinese), Text(id, Language::English)) << static_cast<int>(id);
  }
  EXPECT_EQ(Text(MsgId::WindowTitle, Language::Chinese), u"Korvanta--脱机编程器下载工具V0.2");
  EXPECT_EQ(Text(MsgId::Disconnected, Language::Chinese), u"脱机下载器已PC断开连接");
  EXPECT_EQ(Text(MsgId::ChooseChip, Language::Chinese), u"请选择芯片型号!!");
  EXPECT_EQ(Text(MsgId::EnterUnsigned, Language::English), u"Please enter a positive integer.");
}

// The texts leave the presenter as UTF-8 (the Windows string tables, the station's log messages)
// and come back unchanged; a lone surrogate is no UTF-8 and becomes U+FFFD.
TEST(Catalogue, TextsSurviveUtf8BothWays) {
  for (auto i = 0; i < static_cast<int>(MsgId::kCount); ++i) {
    for (const Language language : {Language::Chinese, Language::English}) {
      const std::u16string_view text = Text(static_cast<MsgId>(i), language);
      EXPECT_EQ(FromUtf8(ToUtf8(text)), text) << i;
    }
  }
  EXPECT_EQ(ToUtf8(u"\U0001F600 \xD800x"), "\xF0\x9F\x98\x80 \xEF\xBF\xBDx");
}

TEST(Catalogue, FormatFillsNumberedMarkers) {
  EXPECT_EQ(Format(u"第 %1/%2 块（地址 0x%3）", {u"2", u"3", u"00200"}),
            u"第 2/3 块（地址 0x00200）");
  EXPECT_EQ(Format(u"%2 before %1", {u"a", u"b"}), u"b before a");
  EXPECT_EQ(Format(u"%1%2.", {u"x"}), u"x.");                 // a marker with no argument is empty
  EXPECT_EQ(Format(u"100% and %0", {u"x"}), u"100% and %0");  // not markers
  EXPECT_EQ(Format(u"%1", {u"%2"}), u"%2");                   // arguments are not read again
}

// An OS error is put in words by its own domain: errno by the C library, a Windows code by
// Windows with its number. The same number differs by domain (24: EMFILE, ERROR_BAD_LENGTH).
TEST(OsReason, WordsByTheErrorsDomain) {
  const std::u16string tooMany = OsReason(OsError::Errno(EMFILE));
  EXPECT_EQ(tooMany, FromUtf8(std::generic_category().message(EMFILE)));
  EXPECT_NE(OsReason(OsError::Win32(24)), tooMany);
  const std::u16string diskFull = OsReason(OsError::Win32(112));  // ERROR_DISK_FULL
  EXPECT_NE(diskFull.find(testing::kOnWindows ? u"(error 112)" : u"Windows error 112"),
            std::u16string::npos)
      << ToUtf8(diskFull);
}

// The window's records line says what the command line's does: records set aside and where,
// a table that cannot take records, a statement past its limit, a cursor that did not fit.
TEST(RecordsStatusText, SaysWhyRecordsWaitOrWereSetAside) {
  const Catalogue english(Language::English);
  records::ForwarderStatus s;
  s.state = records::ForwardState::Forwarded;
  s.forwarded = 12;
  s.setAside = 2;
  s.setAsideFile = "units.jsonl.set-aside";
  EXPECT_EQ(ToUtf8(RecordsStatusText(english, s)),
            "records: forwarded 12 / waiting 0 / set aside 2 (see units.jsonl.set-aside)");
  s.setAside = 0;
  s.state = records::ForwardState::TooSlow;
  s.waiting = 5;
  s.reason = "ERROR: canceling statement due to statement timeout";
  s.sqlState = "57014";
  EXPECT_EQ(ToUtf8(RecordsStatusText(english, s)),
            "records: forwarded 12 / waiting 5 / the server did not finish a statement in time (a "
            "locked table or a busy server) (ERROR: canceling statement due to statement timeout, "
            "SQLSTATE 57014)");
  s = {};
  s.state = records::ForwardState::TableUnfit;
  s.table = records::TableProblem::NoUniqueKey;
  s.cursorReset = true;
  const std::string unfit = ToUtf8(RecordsStatusText(english, s));
  EXPECT_NE(unfit.find("no unique key on unit_id"), std::string::npos) << unfit;
  EXPECT_NE(unfit.find("the cursor did not fit the log"), std::string::npos) << unfit;
  EXPECT_FALSE(RecordsStatusText(Catalogue(Language::Chinese), s).empty());
}

TEST(Language, FromTheEnvironmentInGettextOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    Language expected;
  };
  const Case cases[] = {
      {{}, Language::Chinese},
      {{{"LANG", "en_US.UTF-8"}}, Language::English},
      {{{"LANG", "zh_CN.UTF-8"}}, Language::Chinese},
      {{{"LANG", "C.UTF-8"}}, Language::Chinese},
      {{{"LANG", "de_DE.UTF-8"}}, Language::Chinese},
      {{{"LANG", "en"}}, Language::English},
      {{{"LANG", "english"}}, Language::Chinese},
      {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}}, Language::English},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_TW"}}, Language::Chinese},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}}, Language::English},  // empty: not set
      {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "de:en_US:zh"}}, Language::English},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de"}}, Language::English},
      {{{"LANGUAGE", "zh_CN"}, {"LANG", "en_US.UTF-8"}}, Language::Chinese},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    const auto lookup = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(LanguageFromEnvironment(lookup), c.expected);
  }
  EXPECT_EQ(ParseLanguage("zh"), Language::Chinese);
  EXPECT_EQ(ParseLanguage("en"), Language::English);
  EXPECT_EQ(ParseLanguage("EN"), std::nullopt);
  EXPECT_EQ(ParseLanguage("fr"), std::nullopt);
  EXPECT_EQ(ParseLanguage(""), std::nullopt);
}

}  // namespace
}  // namespace tessaline::presenter
