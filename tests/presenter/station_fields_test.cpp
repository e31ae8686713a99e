// The station window's operator, work order and lot (a scanner's Enter, the rule they are
// checked by, their way into every record) and the supervisor's PIN (its kept form, wrong PINs
// counted and paused, what it guards). No display and no Qt.

#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "presenter/station_presenter.h"
#include "presenter/supervisor_pin.h"
#include "presenter/text.h"
#include "tests/presenter/job_fixture.h"
#include "tests/presenter/station_rig.h"

namespace tessaline::presenter {
namespace {

using namespace std::chrono_literals;
using testing::Records;
using testing::StationRig;

// --- The PIN's rule
// --------------------------------------------------------------------------------

TEST(SupervisorPin, RightAndWrongAreToldAndWrongOnesCountedThenPausedUpToABound) {
  SupervisorPin pin;
  EXPECT_FALSE(pin.set());
  ASSERT_TRUE(pin.Replace(u"wxyz42"));
  ASSERT_TRUE(pin.set());
  EXPECT_FALSE(pin.damaged());
  // Only the salted hash: the scheme, its iterations, 16 bytes of salt, 32 of hash.
  EXPECT_EQ(pin.kept().rfind("pbkdf2-sha256$100000$", 0), 0u);
  EXPECT_EQ(pin.kept().size(), std::string("pbkdf2-sha256$100000$").size() + 32 + 1 + 64);
  EXPECT_EQ(pin.kept().find("wxyz"), std::string::npos);

  auto t = SupervisorPin::Clock::now();
  EXPECT_EQ(pin.Try(u"wxyz42", t).outcome, PinOutcome::Right);
  for (unsigned n = 1; n <= SupervisorPin::kFreeTries; ++n) {
    const PinTry tried = pin.Try(n == 2 ? u"" : u"wxyz43", t);
    EXPECT_EQ(tried.outcome, PinOutcome::Wrong);
    EXPECT_EQ(tried.wrongInARow, n);
  }
  // From here each try waits a pause after the last wrong one: the right PIN too, uncounted.
  PinTry paused = pin.Try(u"wxyz42", t + 1s);
  EXPECT_EQ(paused.outcome, PinOutcome::Paused);
  EXPECT_EQ(paused.wait, 4s);
  EXPECT_EQ(pin.wrongInARow(), 3u);
  t += SupervisorPin::kFirstPause;
  EXPECT_EQ(pin.Try(u"0000", t).outcome, PinOutcome::Wrong);
  EXPECT_EQ(pin.PauseLeft(t), 2 * SupervisorPin::kFirstPause) << "doubled";
  for (int i = 0; i < 10; ++i) {
    t += SupervisorPin::kLongestPause;
    ASSERT_EQ(pin.Try(u"0000", t).outcome, PinOutcome::Wrong);
  }
  EXPECT_EQ(pin.PauseLeft(t), SupervisorPin::kLongestPause) << "bounded";
  EXPECT_EQ(pin.Try(u"wxyz42", t + SupervisorPin::kLongestPause).outcome, PinOutcome::Right);
  EXPECT_EQ(pin.wrongInARow(), 0u);
  EXPECT_EQ(pin.PauseLeft(t), 0s);
}

TEST(SupervisorPin, AKeptFormOfAnotherSaltOrIterationsStillWorks) {
  // Each PIN set has a salt of its own; one kept earlier, with fewer iterations, still opens.
  SupervisorPin a, b;
  ASSERT_TRUE(a.Replace(u"4711"));
  ASSERT_TRUE(b.Replace(u"4711"));
  EXPECT_NE(a.kept(), b.kept());
  const std::optional<std::string> older =
      SupervisorPin::KeptForm(u"4711", "0123456789abcdef", 2'000);
  ASSERT_TRUE(older);
  EXPECT_EQ(older->rfind("pbkdf2-sha256$2000$30313233343536373839616263646566$", 0), 0u);
  for (const std::string& kept : {a.kept(), b.kept(), *older}) {
    SupervisorPin pin(kept);
    const auto now = SupervisorPin::Clock::now();
    EXPECT_EQ(pin.Try(u"4711", now).outcome, PinOutcome::Right) << kept;
    EXPECT_EQ(pin.Try(u"4712", now).outcome, PinOutcome::Wrong) << kept;
  }
  // Non-ASCII PINs derive from their UTF-8.
  SupervisorPin chinese;
  ASSERT_TRUE(chinese.Replace(u"主管密码"));
  EXPECT_EQ(chinese.Try(u"主管密码", SupervisorPin::Clock::now()).outcome, PinOutcome::Right);
}

TEST(SupervisorPin, ADamagedKeptValueGuardsAndNeverOpens) {
  const std::string good = *SupervisorPin::KeptForm(u"4711", "0123456789abcdef", 2'000);
  const std::string hash = good.substr(good.rfind('$') + 1);
  const std::string salt = "30313233343536373839616263646566";
  for (const std::string& kept : {
           std::string("4711"),
           std::string("garbage"),
           "pbkdf2-sha1$2000$" + salt + "$" + hash,
           "pbkdf2-sha256$0$" + salt + "$" + hash,
           "pbkdf2-sha256$999999999$" + salt + "$" + hash,  // would hold the window for minutes
           "pbkdf2-sha256$2000x$" + salt + "$" + hash,
           "pbkdf2-sha256$2000$" + salt.substr(2) + "$" + hash,  // a salt too short
           "pbkdf2-sha256$2000$" + salt + "$" + hash.substr(1),  // cut
           "pbkdf2-sha256$2000$" + salt + "$" + hash.substr(2),  // a hash too short
           "pbkdf2-sha256$2000$" + salt + "$" + hash + "$",
           "pbkdf2-sha256$2000$" + salt + "$" + std::string(64, 'G'),
       }) {
    SupervisorPin pin(kept);
    EXPECT_TRUE(pin.set()) << kept;
    EXPECT_TRUE(pin.damaged()) << kept;
    EXPECT_EQ(pin.Try(u"4711", SupervisorPin::Clock::now()).outcome, PinOutcome::Damaged) << kept;
  }
  // Well formed, one digit of the hash changed: the right PIN is wrong.
  std::string changed = good;
  changed.back() = changed.back() == '0' ? '1' : '0';
  SupervisorPin pin(changed);
  EXPECT_FALSE(pin.damaged());
  EXPECT_EQ(pin.Try(u"4711", SupervisorPin::Clock::now()).outcome, PinOutcome::Wrong);
}

// --- The PIN in the window ---------------------------------------------------------------------

std::string KeptPin(std::u16string_view pin) {
  SupervisorPin made;
  EXPECT_TRUE(made.Replace(pin));
  return made.kept();
}

StationPresenterOptions WithPin(std::string kept) {
  StationPresenterOptions options;
  options.language = Language::English;
  options.pin = std::move(kept);
  return options;
}

constexpr int kSettings[] = {kIdStationRecords, kIdStationPassword, kIdStationProduct};

TEST(StationWindowPin, GuardsTheSettingsUnlockAndTheEndAndCountsWrongOnes) {
  StationRig rig(WithPin(KeptPin(u"2468")));
  testing::FakeView& view = rig.view;
  for (const int id : kSettings) EXPECT_FALSE(view.IsEnabled(id)) << id;

  // Opening the settings: cancelled, wrong, then right.
  view.secrets = {std::nullopt};
  view.events().OnSysCommand(kIdmStationSettings);
  EXPECT_TRUE(view.messages.empty());
  view.secrets = {u"1357"};
  view.events().OnSysCommand(kIdmStationSettings);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages.back().text, u"Wrong PIN, 1 times");
  EXPECT_FALSE(view.IsEnabled(kIdStationRecords));
  view.secrets = {u"2468"};
  view.events().OnSysCommand(kIdmStationSettings);
  for (const int id : kSettings) EXPECT_TRUE(view.IsEnabled(id)) << id;
  EXPECT_EQ(view.focus, kIdStationRecords);

  rig.LockGoodImage();
  // Unlock: the PIN's box asks the question; wrong keeps the lock and counts from the last right.
  view.secrets = {u"0000"};
  ASSERT_TRUE(view.Click(kIdStationLock));
  EXPECT_EQ(view.questions.back().rfind(u"Unlocking lets you change the file", 0), 0u);
  EXPECT_NE(view.questions.back().find(u"The supervisor's PIN:"), std::u16string::npos);
  EXPECT_EQ(view.messages.back().text, u"Wrong PIN, 1 times");
  EXPECT_TRUE(view.askAnswers.empty() && rig.p().locked());
  // Exit and the close box while locked need it too.
  view.secrets = {u"9999"};
  view.PressCloseBox();
  EXPECT_EQ(view.messages.back().text, u"Wrong PIN, 2 times");
  view.PressEscape();
  EXPECT_FALSE(view.endCode);
  EXPECT_TRUE(rig.p().locked());

  view.secrets = {u"2468"};
  ASSERT_TRUE(view.Click(kIdStationLock));
  ASSERT_TRUE(view.WaitFor([&] { return !rig.p().locked(); }));
  // The lock closed the settings again.
  for (const int id : kSettings) EXPECT_FALSE(view.IsEnabled(id)) << id;
  EXPECT_EQ(rig.p().pinSetting().rfind("pbkdf2-sha256$", 0), 0u);

  // A third wrong one in a row pauses the next tries: not asked, not counted, said so.
  view.secrets = {u"1", u"2", u"3", u"2468"};
  for (int i = 0; i < 3; ++i) view.events().OnSysCommand(kIdmStationSettings);
  EXPECT_EQ(view.messages.back().text, u"Wrong PIN, 3 times");
  const std::size_t asked = view.questions.size();
  view.events().OnSysCommand(kIdmStationSettings);
  EXPECT_EQ(view.questions.size(), asked);
  EXPECT_EQ(view.messages.back().text.rfind(u"Wrong PIN, 3 times: try again in ", 0), 0u);
  EXPECT_FALSE(view.IsEnabled(kIdStationRecords));
}

TEST(StationWindowPin, SetTwiceTheSameChangedOrRemoved) {
  StationRig rig(Language::English);
  testing::FakeView& view = rig.view;
  // No PIN: the settings are open and Unlock asks its question as always.
  for (const int id : kSettings) EXPECT_TRUE(view.IsEnabled(id)) << id;

  struct Case {
    std::vector<std::optional<std::u16string>> typed;
    const char16_t* said;  // null: nothing
    bool set;              // a PIN kept afterwards
  };
  const Case cases[] = {
      {{std::nullopt}, nullptr, false},
      {{u"12"}, u"A PIN has at least 4 characters; the PIN is as it was", false},
      {{u"1234", u"1243"}, u"The two PINs differ; the PIN is as it was", false},
      {{u"1234", std::nullopt}, nullptr, false},
      {{u"1234", u"1234"},
       u"The supervisor's PIN is set: unlocking, ending and changing the settings need it",
       true},
      {{u"", u""}, u"The supervisor's PIN is removed", false},
  };
  for (const Case& c : cases) {
    view.messages.clear();
    view.secrets.assign(c.typed.begin(), c.typed.end());
    view.events().OnSysCommand(kIdmStationPin);
    EXPECT_TRUE(view.secrets.empty());
    if (c.said) {
      ASSERT_EQ(view.messages.size(), 1u);
      EXPECT_EQ(view.messages[0].text, c.said);
    } else {
      EXPECT_TRUE(view.messages.empty());
    }
    EXPECT_EQ(!rig.p().pinSetting().empty(), c.set);
  }

  // A PIN set stays open until the lock, and then guards the next run's unlock.
  view.secrets = {u"1234", u"1234"};
  view.events().OnSysCommand(kIdmStationPin);
  EXPECT_TRUE(view.IsEnabled(kIdStationRecords));
  rig.LockGoodImage();
  view.secrets = {u"4321"};
  view.Click(kIdStationLock);
  EXPECT_TRUE(rig.p().locked());
  view.secrets = {u"1234"};
  view.Click(kIdStationLock);
  EXPECT_TRUE(view.WaitFor([&] { return !rig.p().locked(); }));
}

TEST(StationWindowPin, ADamagedKeptPinOpensNothing) {
  StationRig rig(WithPin("pbkdf2-sha256$damaged"));
  testing::FakeView& view = rig.view;
  view.secrets = {u"anything"};
  view.events().OnSysCommand(kIdmStationSettings);
  EXPECT_FALSE(view.IsEnabled(kIdStationRecords));
  ASSERT_FALSE(view.messages.empty());
  EXPECT_EQ(view.messages.back().text.rfind(u"The kept supervisor's PIN is damaged", 0), 0u);
  rig.LockGoodImage();
  view.Click(kIdStationLock);
  EXPECT_TRUE(rig.p().locked());
  EXPECT_EQ(view.secrets.size(), 1u) << "not even asked";
  // The kept value stays as it was, for the administrator to see.
  EXPECT_EQ(rig.p().pinSetting(), "pbkdf2-sha256$damaged");
}

// The trust file, chosen in the window under the PIN: a job nobody signed is refused from then
// on; given up (the dialog cancelled, and so answered), the job is taken again.
TEST(StationWindowPin, TheTrustFileIsChosenUnderThePin) {
  testing::TempDir dir;
  const std::filesystem::path job = testing::WriteGoodJob(dir, "line.tjob", 2000, "C8051F320");
  crypto::PrivateKeyResult key = crypto::GenerateKey();
  ASSERT_TRUE(key.key);
  const std::filesystem::path keys = dir.Write("keys.pem", key.key->Public().Pem());
  StationPresenterOptions options = WithPin(KeptPin(u"2468"));
  options.job = job;
  StationRig rig(options);
  testing::FakeView& view = rig.view;
  view.Pump();
  ASSERT_TRUE(view.messages.empty());

  view.files = {keys};
  view.secrets = {u"0000"};
  view.events().OnSysCommand(kIdmStationTrust);
  EXPECT_EQ(view.fileDialogs, 0) << "the PIN first";
  view.secrets = {u"2468"};
  view.events().OnSysCommand(kIdmStationTrust);
  EXPECT_EQ(rig.p().trustSetting(), keys);
  EXPECT_NE(view.GetText(kIdStationLog).find(u"Trusted keys: "), std::u16string::npos);
  view.Pump();
  ASSERT_FALSE(view.messages.empty());
  EXPECT_NE(view.messages.back().text.find(u"the job is not signed"), std::u16string::npos);
  view.Click(kIdStationLock);
  EXPECT_FALSE(rig.p().locked());

  view.files = {std::nullopt};
  view.askAnswers = {true};
  view.events().OnSysCommand(kIdmStationTrust);
  EXPECT_TRUE(rig.p().trustSetting().empty());
  EXPECT_EQ(view.GetText(kIdStationLog).find(u"Trusted keys: "), std::u16string::npos);
  ASSERT_TRUE(view.Click(kIdStationLock));
  EXPECT_TRUE(rig.p().locked());
}

// A product's job comes from the plant's database: locking without the records' connection, or
// with a server that cannot be reached and no job of the product kept here, starts nothing.
TEST(StationWindowProduct, WithoutTheReleasedJobNothingStarts) {
  StationPresenterOptions options;
  options.language = Language::English;
  options.product = "board-a";
  StationRig rig(options);
  testing::FakeView& view = rig.view;
  EXPECT_TRUE(view.IsEnabled(kIdStationLock)) << "a product is an image to lock";
  ASSERT_TRUE(view.Click(kIdStationLock));
  EXPECT_FALSE(rig.p().locked());
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text.rfind(u"The product “board-a” takes its job from the plant's "
                                        u"database",
                                        0),
            0u);
  view.Type(kIdStationRecords, u"Driver=/nonexistent/odbc-driver.so;Server=127.0.0.1");
  ASSERT_TRUE(view.Click(kIdStationLock));
  // Asked on a thread of its own; its answer comes through the event loop.
  EXPECT_TRUE(rig.p().askingPlant());
  ASSERT_TRUE(view.WaitFor([&] { return !rig.p().askingPlant(); }));
  EXPECT_FALSE(rig.p().locked());
  EXPECT_EQ(view.GetText(kIdStationNotice), u"");
  ASSERT_EQ(view.messages.size(), 2u);
  EXPECT_EQ(view.messages[1].text.rfind(u"The plant's database cannot be reached (", 0), 0u)
      << ToUtf8(view.messages[1].text);
  EXPECT_NE(view.messages[1].text.find(u"no job of “board-a” is kept here"), std::u16string::npos);
  view.Type(kIdStationProduct, u"");
  EXPECT_FALSE(view.IsEnabled(kIdStationLock));
}

// --- Who makes the units -------------------------------------------------------------------------

TEST(StationWindowFields, EnterGoesOnFieldByFieldAndNeverLocksUnlocksOrEnds) {
  StationRig rig(Language::English);
  testing::FakeView& view = rig.view;
  rig.Browse(testing::WriteBankSet(rig.dir, "fw", 2000));
  rig.ChooseChip("C8051F320");
  // A scanner: the text, then Enter.
  view.Type(kIdStationOperator, u"李四");
  view.PressEnter(kIdStationOperator);
  EXPECT_EQ(view.focus, kIdStationWorkOrder);
  EXPECT_TRUE(view.focusSelectsAll) << "a scan again replaces it";
  view.Type(kIdStationWorkOrder, u"WO-2027-0117");
  view.PressEnter(kIdStationWorkOrder);
  EXPECT_EQ(view.focus, kIdStationLot);
  view.Type(kIdStationLot, u"LOT 7");
  view.PressEnter(kIdStationLot);
  EXPECT_EQ(view.focus, kIdStationLot);
  EXPECT_FALSE(rig.p().locked());
  EXPECT_FALSE(view.endCode);
  EXPECT_TRUE(view.messages.empty());

  ASSERT_TRUE(view.Click(kIdStationLock));
  ASSERT_TRUE(rig.p().locked());
  for (const int id : {kIdStationOperator, kIdStationWorkOrder, kIdStationLot}) {
    EXPECT_TRUE(view.readOnly[id]) << id;
  }
  EXPECT_EQ(view.GetText(kIdStationOperator), u"李四") << "shown while locked";
  // Enter while locked (a scan into nowhere) does nothing either.
  view.PressEnter(kIdStationLot);
  EXPECT_TRUE(rig.p().locked());
  EXPECT_TRUE(view.questions.empty());

  rig.sim.Plug();
  ASSERT_TRUE(view.WaitFor([&] { return rig.p().counters().loaded == 1; }));
  const auto records = Records(rig.log());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["operator"], "李四");
  EXPECT_EQ(records[0]["workOrder"], "WO-2027-0117");
  EXPECT_EQ(records[0]["lot"], "LOT 7");
}

TEST(StationWindowFields, ATextTheRuleRefusesKeepsItUnlockedNamingTheField) {
  struct Case {
    int id;
    std::u16string text;
    const char16_t* said;
  };
  const Case cases[] = {
      {kIdStationOperator, u"Ann\tB",
       u"Operator: it holds a character that is not text. Scan or "
       u"type it again."},
      {kIdStationWorkOrder, std::u16string(65, u'9'),
       u"Work order: at most 64 characters. Scan or type it again."},
      {kIdStationLot, u"L\u202E7",
       u"Lot: it holds a character that is not text. Scan or type it "
       u"again."},
  };
  for (const Case& c : cases) {
    StationRig rig(Language::English);
    testing::FakeView& view = rig.view;
    rig.Browse(testing::WriteBankSet(rig.dir, "fw", 2000));
    rig.ChooseChip("C8051F320");
    view.Type(c.id, c.text);
    // Said at the last field's Enter, and again at the lock, which it refuses.
    view.PressEnter(kIdStationLot);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, c.said);
    EXPECT_EQ(view.focus, c.id);
    ASSERT_TRUE(view.Click(kIdStationLock));
    EXPECT_FALSE(rig.p().locked());
    EXPECT_EQ(view.messages.size(), 2u);
    EXPECT_EQ(view.focus, c.id);
  }
  // Spaces around a scan are no part of it.
  StationRig rig(Language::English);
  rig.view.Type(kIdStationWorkOrder, u"  WO-17 ");
  rig.LockGoodImage();
  rig.sim.Plug();
  ASSERT_TRUE(rig.view.WaitFor([&] { return rig.p().counters().loaded == 1; }));
  EXPECT_EQ(Records(rig.log())[0]["workOrder"], "WO-17");
  EXPECT_FALSE(Records(rig.log())[0].contains("operator")) << "not given";
}

}  // namespace
}  // namespace tessaline::presenter
