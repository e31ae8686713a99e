// The hidden diagnostic controls: every one reaches its handler through the dispatch table, and
// the handlers work on an open (simulated) programmer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/report_history.h"
#include "tests/platform.h"
#include "tests/presenter/presenter_rig.h"

namespace tessaline::presenter {
namespace {

namespace fs = std::filesystem;

// The whole content of a file, byte for byte.
std::string FileBytes(const fs::path& file) {
  // A file that is missing or cannot be opened also reads as an empty string, so a check for empty
  // content needs a separate check that the file exists.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A window with a simulated programmer open, run in a directory of its own (the dumps go to the
// current directory).
class Rig {
 public:
  // The old directory is saved before the change. The destructor body puts it back before any
  // member is destroyed, so the process has already left the directory of t when t goes away.
  Rig() : previousDir(fs::current_path()) {
    fs::current_path(t.dir.path());
    path = t.PlugIn();
  }
  ~Rig() { fs::current_path(previousDir); }

  testing::FakeView& v() { return t.view; }
  // Dereferences without a check, so it may be called only while the presenter holds a programmer,
  // which the constructor's PlugIn arranges.
  link::Programmer& programmer() { return *t.p().programmer(); }
  const link::ReportHistory& out() { return programmer().OutReports(); }
  // Byte 1 of each recorded report is its payload length and the payload starts at byte 2, so a
  // send of 59 bytes gives {58, 1}.
  std::vector<int> Counts() {
    std::vector<int> counts;
    for (const auto& r : out()) counts.push_back(r[1]);
    return counts;
  }
  std::string File(const char* name) { return FileBytes(t.dir.path() / name); }
  // Goes straight to the event handler and leaves the control itself untouched. A case that
  // depends on a check mark or on text has to set it first.
  void Notify(int id, Notification code) { v().events().OnCommand(id, code); }
  // What the operator typed into the hidden edit reaches its member through an exchange.
  void Exchanged(int id, std::u16string_view text) {
    // Written straight into the map, so no Changed notification is raised and nothing is
    // transmitted by this step.
    v().texts[id] = std::u16string(text);
    t.p().ExchangeData(ExchangeDirection::FromControls, ExchangeReport::Quiet);
  }

  testing::PresenterRig t;
  fs::path previousDir;
  std::string path;
};

// One row of the table: arrange prepares the rig, the notification (id, code) is raised, then
// check looks at the result. arrange may be left empty; check may not, because it is called
// without a test.
struct DispatchCase {
  const char* what;
  int id;
  Notification code;
  std::function<void(Rig&)> arrange;
  std::function<void(Rig&)> check;
};

TEST(Diagnostics, EveryHiddenControlReachesItsHandler) {
  const DispatchCase cases[] = {
      {"1023 raw IN dump",
       kIdInDataRaw,
       Notification::Clicked,
       {},
       [](Rig& r) {
         // Needed beside the next line, since File gives "" for a missing file too.
         EXPECT_TRUE(fs::exists(r.t.dir.path() / "IN_ReportOutput.txt"));
         EXPECT_EQ(r.File("IN_ReportOutput.txt"), "");
       }},
      {"1026 raw OUT dump", kIdOutDataRaw, Notification::Clicked,
       [](Rig& r) { r.programmer().SendPayload(std::vector<std::uint8_t>{0x55}); },
       [](Rig& r) {
         const std::string raw = r.File("OUT_ReportOutput.txt");
         // At three characters a byte, the length 01 and payload 55 with their leading 02 take 9
         // characters; the total of 185 shows that the dump goes on past the payload.
         EXPECT_EQ(raw.size(), 185u);
         EXPECT_EQ(raw.substr(0, 9), "02 01 55 ");
         EXPECT_EQ(r.v().progressLower, 1);
         EXPECT_EQ(r.v().progress, 1);
       }},
      {"1027 parsed OUT dump", kIdOutDataParsed, Notification::Clicked,
       [](Rig& r) { r.programmer().SendPayload(std::vector<std::uint8_t>{0x55}); },
       [](Rig& r) { EXPECT_EQ(r.File("OUT_ReportOutputParsed.txt"), "01 55:U  \r\n00000001"); }},
      {"1024 clear buffers", kIdClearBuffers, Notification::Clicked,
       [](Rig& r) { r.programmer().SendPayload(std::vector<std::uint8_t>(100, 1)); },
       [](Rig& r) { EXPECT_TRUE(r.out().empty()); }},
      {"1025 does nothing",
       kIdInDataParsed,
       Notification::Clicked,
       {},
       [](Rig& r) {
         // The dumps go to the current directory, which is this one, so an empty directory means
         // that no dump was written.
         EXPECT_TRUE(fs::is_empty(r.t.dir.path()));
         EXPECT_TRUE(r.v().messages.empty());
       }},
      {"1002 text grew", kIdTxText, Notification::Changed,
       [](Rig& r) {
         r.Exchanged(kIdTxText, u"abc");
         r.Notify(kIdTxText, Notification::Changed);  // m_strTxPrev = "abc", sends "abc"
         // Without this the history would still hold the "abc" report and the counts would be {3,
         // 1}.
         r.programmer().ClearOutReports();
         // The member is now "abcd" against a previous "abc", so the notification under test sends
         // only "d". This relies on immediate transmit being on from the start.
         r.Exchanged(kIdTxText, u"abcd");
       },
       [](Rig& r) {
         ASSERT_EQ(r.Counts(), std::vector<int>{1});
         EXPECT_EQ(r.out()[0][2], 'd');
       }},
      {"1003 transmit immediately, member off", kIdTransmitImmediately, Notification::Clicked,
       [](Rig& r) {
         r.v().SetCheck(kIdTransmitImmediately, false);
         // The exchange reads the cleared check mark along with the text, so the member is off
         // before the notification arrives.
         r.Exchanged(kIdTxText, u"typed");
       },
       [](Rig& r) {
         EXPECT_TRUE(r.v().IsEnabled(kIdTransmitTextNow));
         r.Notify(kIdTransmitTextNow, Notification::Clicked);
         // This is the whole history: the five characters of "typed" went out on the second click
         // and nothing before it.
         EXPECT_EQ(r.Counts(), std::vector<int>{5});
       }},
      {"1004 transmit text now, 59 characters", kIdTransmitTextNow, Notification::Clicked,
       [](Rig& r) { r.Exchanged(kIdTxText, std::u16string(59, u'\u4E2D')); },
       [](Rig& r) {
         // A report carries at most 58 payload bytes and each character becomes one byte, so 59
         // characters need a second report.
         EXPECT_EQ(r.Counts(), (std::vector<int>{58, 1}));
         // Only the low byte of U+4E2D is sent.
         EXPECT_EQ(r.out()[1][2], 0x2D);
         EXPECT_EQ(r.programmer().TxCount(), 59u);
       }},
      {"1005 clear received", kIdClearReceived, Notification::Clicked,
       [](Rig& r) { r.Exchanged(kIdRxText, u"old"); },
       [](Rig& r) { EXPECT_TRUE(r.v().GetText(kIdRxText).empty()); }},
      {"1006 clear transmit", kIdClearTransmit, Notification::Clicked,
       [](Rig& r) { r.Exchanged(kIdTxText, u"x"); },
       [](Rig& r) {
         EXPECT_TRUE(r.v().GetText(kIdTxText).empty());
         EXPECT_TRUE(r.out().empty());  // clearing the edit sends nothing
       }},
      {"1011 terminal mode",
       kIdTerminalMode,
       Notification::Clicked,
       {},
       [](Rig& r) {
         EXPECT_TRUE(r.v().GetCheck(kIdTerminalMode));
         EXPECT_FALSE(r.v().IsEnabled(kIdDownload));
         EXPECT_TRUE(r.v().IsEnabled(kIdTxText));
       }},
      {"1012 file transfer mode",
       kIdFileTransferMode,
       Notification::Clicked,
       {},
       [](Rig& r) {
         EXPECT_TRUE(r.v().GetCheck(kIdFileTransferMode));
         EXPECT_FALSE(r.v().GetCheck(kIdTerminalMode));
         EXPECT_TRUE(r.v().IsEnabled(kIdDownload));  // with no connect acknowledged
       }},
      {"1007 find output file", kIdFindOutputFile, Notification::Clicked,
       [](Rig& r) { r.v().files.push_back(fs::path("/tmp/capture.bin")); },
       [](Rig& r) { EXPECT_EQ(r.v().GetText(kIdOutputPath), u"/tmp/capture.bin"); }},
      {"1020 clear output file check", kIdClearOutputFile, Notification::Clicked,
       [](Rig& r) {
         r.v().SetCheck(kIdClearOutputFile, true);
         // Set in the control only; the member can become 4800 only if the handler itself runs an
         // exchange.
         r.v().texts[kIdBaudRate] = u"4800";
       },
       [](Rig& r) { EXPECT_EQ(r.t.p().diagnostics().baudRate(), 4800u); }},  // an exchange ran
      {"1017 clear transmitted count", kIdClearTxCount, Notification::Clicked,
       [](Rig& r) { r.programmer().SendPayload(std::vector<std::uint8_t>(10, 1)); },
       [](Rig& r) { EXPECT_EQ(r.programmer().TxCount(), 0u); }},
      {"1018 clear received count", kIdClearRxCount, Notification::Clicked,
       [](Rig& r) {
         ASSERT_TRUE(r.t.ConnectLink());  // its answer is counted
         // Keeps the case meaningful: a count that was already 0 would pass the check without any
         // clearing.
         ASSERT_GT(r.programmer().RxCount(), 0u);
       },
       [](Rig& r) { EXPECT_EQ(r.programmer().RxCount(), 0u); }},
      {"1028 test pattern 64 x 5", kIdTestPattern, Notification::Clicked,
       [](Rig& r) {
         // The two image edits are also bound to the bytes per report and the report count, so
         // these values ask for 5 blocks of 64 bytes.
         r.Exchanged(kIdImageLength, u"64");
         r.Exchanged(kIdImageChecksum, u"5");
       },
       [](Rig& r) {
         // Each block of 64 is split into 58 + 6, giving ten reports for five blocks.
         EXPECT_EQ(r.Counts(), (std::vector<int>{58, 6, 58, 6, 58, 6, 58, 6, 58, 6}));
         // Payload byte 5 of the tenth report lies at offset 58 + 5 = 63 of its block, and the
         // pattern holds 63 there.
         EXPECT_EQ(r.out()[9][2 + 5], 63);
         EXPECT_EQ(r.v().progressUpper, 100);
         EXPECT_EQ(r.v().progress, 100);
       }},
      {"1035 get baud rate",
       kIdGetBaudrate,
       Notification::Clicked,
       {},
       [](Rig& r) {
         // The handler changes the member alone. The edit keeps its old text, and an exchange from
         // the controls at this point would put 2400 back into the member.
         EXPECT_EQ(r.t.p().diagnostics().baudRate(), 115200u);  // the programmer's
         EXPECT_EQ(r.v().GetText(kIdBaudRate), u"2400");        // no exchange
       }},
      {"1037 set baud rate", kIdSetBaudrate, Notification::Clicked,
       [](Rig& r) { r.v().texts[kIdBaudRate] = u"9600"; },
       [](Rig& r) { EXPECT_EQ(r.t.sim.ReceivedBy(r.path).baudRate, 9600u); }},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig for each case, so history, counters, members and directory never carry over from
    // the case before.
    Rig rig;
    // Calling an empty std::function throws, hence the test. A failed ASSERT inside arrange leaves
    // only that lambda; the notification and the check still run.
    if (c.arrange) c.arrange(rig);
    rig.Notify(c.id, c.code);
    c.check(rig);
  }
}

TEST(Diagnostics, DumpThatCannotBeWrittenNamesTheFileAndLeavesTheHistory) {
  Rig r;
  r.programmer().SendPayload(std::vector<std::uint8_t>{0x55});
  // A directory with the dump's own name makes opening the file for writing fail.
  fs::create_directory(r.t.dir.path() / "OUT_ReportOutputParsed.txt");  // in the way
  r.Notify(kIdOutDataParsed, Notification::Clicked);
  ASSERT_EQ(r.v().messages.size(), 1u);
  const std::string text = ToUtf8(r.v().messages[0].text);
  EXPECT_NE(text.find((r.t.dir.path() / "OUT_ReportOutputParsed.txt").string()), std::string::npos)
      << text;
  // The system's own reason: a folder cannot be opened for writing (EISDIR; EACCES on Windows).
  const std::errc reason =
      testing::kOnWindows ? std::errc::permission_denied : std::errc::is_a_directory;
  EXPECT_NE(text.find(std::make_error_code(reason).message()), std::string::npos) << text;
  EXPECT_EQ(r.v().messages[0].icon, MessageIcon::None);
  // The report is still there after the failed dump, so the dump can be tried again.
  EXPECT_EQ(r.out().size(), 1u);
}

TEST(Diagnostics, FailedBaudQueryKeepsTheRate) {
  Rig r;
  // 1234 differs from both the initial 2400 and the simulated programmer's 115200, so a reset or a
  // successful query would show.
  r.Exchanged(kIdBaudRate, u"1234");
  r.t.sim.Unplug(r.path);  // the query fails; the removal event is not handled yet
  r.Notify(kIdGetBaudrate, Notification::Clicked);
  EXPECT_EQ(r.t.p().diagnostics().baudRate(), 1234u);
}

TEST(Diagnostics, TickAfterASendShowsTheCounters) {
  Rig r;
  // Goes out as two reports, 58 + 12, while the counter shown below counts the 70 payload bytes.
  r.programmer().SendPayload(std::vector<std::uint8_t>(70, 1));
  const int timer = r.v().StartTimer(std::chrono::milliseconds(100));
  // The tick is delivered by hand, so the test does not wait for the 100 ms to pass.
  r.v().events().OnTimer(timer);
  EXPECT_EQ(r.v().GetText(kIdTxCount), u"70");
}

}  // namespace
}  // namespace tessaline::presenter
