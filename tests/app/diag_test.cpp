// The hidden diagnostic controls: every one reaches its handler through the dispatch table, and
// the handlers work on an open (simulated) programmer.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/dialog_template.h"
#include "link/report_history.h"
#include "link/sim_programmer.h"
#include "tests/app/window_harness.h"
#include "tests/hex_fixture.h"

namespace tessaline::app {
namespace {

// The whole content of a file, byte for byte.
std::string FileBytes(const std::filesystem::path& file) {
  // Binary mode keeps "\r\n" as two bytes on every platform, which the parsed dump's expected text
  // relies on. A file that cannot be opened reads as an empty string, just like an empty file.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using testing::RecordingPrompts;
using testing::SetText;
using testing::TextOf;
namespace fs = std::filesystem;

// A window with a simulated programmer open, run in a directory of its own (the dumps go to the
// current directory).
class Rig {
 public:
  // The working directory changes before the window exists, so files written under relative names
  // land in dir. The programmer is plugged in first and opened by a direct OnRefresh call, so a
  // test can use programmer() as soon as the constructor returns.
  Rig() : previousDir(fs::current_path()) {
    fs::current_path(dir.path());
    path = sim.Plug();
    dialog = std::make_unique<LoaderDialog>(sim, prompts);
    dialog->show();
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->OnRefresh();
    EXPECT_NE(dialog->m_programmer, nullptr);
  }
  ~Rig() {
    // The window goes first, while the backend and prompts it uses still exist. The old working
    // directory is restored here because dir is destroyed only after this body, and the process
    // should not still be standing in it.
    dialog.reset();
    fs::current_path(previousDir);
  }

  LoaderDialog& d() { return *dialog; }
  link::Programmer& programmer() { return *d().m_programmer; }
  const link::ReportHistory& out() { return programmer().OutReports(); }
  std::vector<int> Counts() {
    std::vector<int> counts;
    // Byte 1 of a report holds its number of payload bytes and the payload starts at byte 2. A
    // report beginning 02 01 55 therefore counts as 1.
    for (const auto& r : out()) counts.push_back(r[1]);
    return counts;
  }
  std::string File(const char* name) { return FileBytes(dir.path() / name); }

  tessaline::testing::TempDir dir;
  fs::path previousDir;
  link::sim::SimBackend sim;
  std::string path;
  RecordingPrompts prompts;
  std::unique_ptr<LoaderDialog> dialog;
};

// One row of the dispatch table test. An empty arrange means the handler runs on a fresh Rig;
// check must be set, since it is called without a test for empty.
struct DispatchCase {
  const char* what;
  int id;
  Notification code;
  std::function<void(Rig&)> arrange;
  std::function<void(Rig&)> check;
};

TEST(DiagControls, EveryHiddenControlReachesItsHandler) {
  const DispatchCase cases[] = {
      {"1023 raw IN dump",
       kIdInDataRaw,
       Notification::Clicked,
       {},
       [](Rig& t) {
         // Checked separately because File() returns "" for a missing file as well, so the next
         // line alone could not tell the two apart.
         EXPECT_TRUE(fs::exists(t.dir.path() / "IN_ReportOutput.txt"));
         EXPECT_EQ(t.File("IN_ReportOutput.txt"), "");
       }},
      {"1026 raw OUT dump", kIdOutDataRaw, Notification::Clicked,
       [](Rig& t) { t.programmer().SendPayload(std::vector<std::uint8_t>{0x55}); },
       [](Rig& t) {
         const std::string raw = t.File("OUT_ReportOutput.txt");
         // A byte takes three characters, as "02 01 55 " shows. One payload byte still gives 185
         // characters, so the dump covers the unused rest of the report too.
         EXPECT_EQ(raw.size(), 185u);
         EXPECT_EQ(raw.substr(0, 9), "02 01 55 ");
         EXPECT_EQ(t.d().m_progress->value(), 1);
       }},
      {"1027 parsed OUT dump", kIdOutDataParsed, Notification::Clicked,
       [](Rig& t) { t.programmer().SendPayload(std::vector<std::uint8_t>{0x55}); },
       [](Rig& t) { EXPECT_EQ(t.File("OUT_ReportOutputParsed.txt"), "01 55:U  \r\n00000001"); }},
      {"1024 clear buffers", kIdClearBuffers, Notification::Clicked,
       [](Rig& t) { t.programmer().SendPayload(std::vector<std::uint8_t>(100, 1)); },
       [](Rig& t) { EXPECT_TRUE(t.out().empty()); }},
      {"1025 does nothing",
       kIdInDataParsed,
       Notification::Clicked,
       {},
       [](Rig& t) {
         // Dumps go to the current directory, which is this one, so finding it empty shows that no
         // dump was written.
         EXPECT_TRUE(fs::is_empty(t.dir.path()));
         EXPECT_TRUE(t.prompts.messages.empty());
       }},
      {"1002 text grew", kIdTxText, Notification::Changed,
       [](Rig& t) {
         // The members are set directly because the handler compares them, not the edit's text:
         // "abc" against "abcd" leaves "d" to send.
         t.d().m_strTxPrev = QStringLiteral("abc");
         t.d().m_strTxText = QStringLiteral("abcd");
       },
       [](Rig& t) {
         // ASSERT returns from this lambda only. It protects the index on the next line, and the
         // remaining cases still run.
         ASSERT_EQ(t.Counts(), std::vector<int>{1});
         EXPECT_EQ(t.out()[0][2], 'd');
         EXPECT_EQ(t.d().m_strTxPrev, QStringLiteral("abcd"));
       }},
      {"1003 transmit immediately, member off", kIdTransmitImmediately, Notification::Clicked,
       [](Rig& t) {
         // Only the members change; the check box stays checked and the edit empty. A handler that
         // read the controls first would leave m_strTxSent empty instead of "typed".
         t.d().m_bTransmitImmediately = 0;
         t.d().m_strTxText = QStringLiteral("typed");
       },
       [](Rig& t) {
         EXPECT_TRUE(t.d().Control(kIdTransmitTextNow)->isEnabled());
         EXPECT_EQ(t.d().m_strTxSent, QStringLiteral("typed"));
       }},
      {"1004 transmit text now, 59 characters", kIdTransmitTextNow, Notification::Clicked,
       [](Rig& t) { t.d().m_strTxText = QString(59, QChar(0x4E2D)); },
       [](Rig& t) {
         // A report carries at most 58 payload bytes, so 59 characters need a second report with
         // one byte.
         EXPECT_EQ(t.Counts(), (std::vector<int>{58, 1}));
         // Each character goes out as one byte, the low half of its code unit: 0x4E2D becomes
         // 0x2D.
         EXPECT_EQ(t.out()[1][2], 0x2D);
         // The counter adds up payload bytes, not the two reports.
         EXPECT_EQ(t.programmer().TxCount(), 59u);
       }},
      {"1005 clear received", kIdClearReceived, Notification::Clicked,
       [](Rig& t) { t.d().m_strRxText = QStringLiteral("old"); },
       [](Rig& t) {
         EXPECT_TRUE(t.d().m_strRxText.isEmpty());
         EXPECT_TRUE(t.d().ControlAs<QPlainTextEdit>(kIdRxText)->toPlainText().isEmpty());
       }},
      {"1006 clear transmit", kIdClearTransmit, Notification::Clicked,
       [](Rig& t) {
         t.d().m_strTxText = t.d().m_strTxPrev = t.d().m_strTxSent = QStringLiteral("x");
       },
       [](Rig& t) {
         EXPECT_TRUE(t.d().m_strTxText.isEmpty());
         // The previous text has to go as well, since the change handler works out what to send by
         // comparing with it.
         EXPECT_TRUE(t.d().m_strTxPrev.isEmpty());
         EXPECT_TRUE(t.d().m_strTxSent.isEmpty());
         EXPECT_TRUE(t.out().empty());  // clearing the edit sends nothing
       }},
      {"1011 terminal mode",
       kIdTerminalMode,
       Notification::Clicked,
       {},
       [](Rig& t) {
         EXPECT_TRUE(t.d().ControlAs<QRadioButton>(kIdTerminalMode)->isChecked());
         EXPECT_FALSE(t.d().Control(kIdDownload)->isEnabled());
         EXPECT_TRUE(t.d().Control(kIdTxText)->isEnabled());
       }},
      {"1012 file transfer mode",
       kIdFileTransferMode,
       Notification::Clicked,
       {},
       [](Rig& t) {
         EXPECT_TRUE(t.d().ControlAs<QRadioButton>(kIdFileTransferMode)->isChecked());
         EXPECT_FALSE(t.d().ControlAs<QRadioButton>(kIdTerminalMode)->isChecked());
         EXPECT_TRUE(t.d().Control(kIdDownload)->isEnabled());  // with no connect acknowledged
       }},
      {"1007 find output file", kIdFindOutputFile, Notification::Clicked,
       [](Rig& t) { t.prompts.files = {QStringLiteral("/tmp/capture.bin")}; },
       [](Rig& t) {
         EXPECT_EQ(t.d().m_strOutputPath, QStringLiteral("/tmp/capture.bin"));
         EXPECT_EQ(TextOf(t.d(), kIdOutputPath), QStringLiteral("/tmp/capture.bin"));
       }},
      {"1020 clear output file check", kIdClearOutputFile, Notification::Clicked,
       [](Rig& t) { t.d().ControlAs<QCheckBox>(kIdClearOutputFile)->setChecked(true); },
       [](Rig& t) { EXPECT_EQ(t.d().m_bClearOutputFile, 1); }},
      {"1017 clear transmitted count", kIdClearTxCount, Notification::Clicked,
       [](Rig& t) {
         // Raises the programmer's own counter to 10. The shown count is a separate member, so it
         // is set by hand, and the handler has to clear both.
         t.programmer().SendPayload(std::vector<std::uint8_t>(10, 1));
         t.d().m_nTxCountShown = 10;
       },
       [](Rig& t) {
         EXPECT_EQ(t.programmer().TxCount(), 0u);
         EXPECT_EQ(t.d().m_nTxCountShown, 0u);
       }},
      {"1018 clear received count", kIdClearRxCount, Notification::Clicked,
       [](Rig& t) { t.d().m_nRxCountShown = 7; },
       [](Rig& t) {
         EXPECT_EQ(t.programmer().RxCount(), 0u);
         EXPECT_EQ(t.d().m_nRxCountShown, 0u);
       }},
      {"1028 test pattern 64 x 5", kIdTestPattern, Notification::Clicked,
       [](Rig& t) {
         t.d().m_nBytesPerReport = 64;
         t.d().m_nReportCount = 5;
       },
       [](Rig& t) {
         // Each of the five 64-byte patterns is split by itself into 58 + 6; the remainders are
         // not joined into fuller reports.
         EXPECT_EQ(t.Counts(), (std::vector<int>{58, 6, 58, 6, 58, 6, 58, 6, 58, 6}));
         // The last report holds pattern bytes 58 to 63. Its payload index 5 is byte 58 + 5 = 63,
         // and the pattern's value there equals its position.
         EXPECT_EQ(t.out()[9][2 + 5], 63);
         EXPECT_EQ(t.d().m_progress->maximum(), 100);
         EXPECT_EQ(t.d().m_progress->value(), 100);
       }},
      {"1035 get baud rate",
       kIdGetBaudrate,
       Notification::Clicked,
       {},
       [](Rig& t) {
         // Only the member takes the new rate; the edit keeps the 2400 from start-up until an
         // exchange runs.
         EXPECT_EQ(t.d().m_nBaudRate, 115200u);                          // the programmer's
         EXPECT_EQ(TextOf(t.d(), kIdBaudRate), QStringLiteral("2400"));  // no exchange
       }},
      {"1037 set baud rate", kIdSetBaudrate, Notification::Clicked,
       [](Rig& t) { SetText(t.d(), kIdBaudRate, QStringLiteral("9600")); },
       [](Rig& t) {
         // Unlike the query, this handler reads the edit before it acts, so the typed 9600 reaches
         // the member and then the programmer.
         EXPECT_EQ(t.d().m_nBaudRate, 9600u);
         EXPECT_EQ(t.sim.ReceivedBy(t.path).baudRate, 9600u);
       }},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Rig for each case keeps histories, counters and dump files from carrying over. It is
    // destroyed at the end of the round, which restores the working directory before the next one
    // starts.
    Rig rig;
    // Calling an empty std::function would throw std::bad_function_call.
    if (c.arrange) c.arrange(rig);
    rig.d().Dispatch(c.id, c.code);
    c.check(rig);
  }
}

TEST(DiagControls, DumpThatCannotBeWrittenNamesTheFileAndLeavesTheHistory) {
  Rig t;
  t.programmer().SendPayload(std::vector<std::uint8_t>{0x55});
  // A directory under the dump's name makes opening the file for writing fail, whatever rights the
  // test runs with.
  fs::create_directory(t.dir.path() / "OUT_ReportOutputParsed.txt");  // in the way
  t.d().Dispatch(kIdOutDataParsed, Notification::Clicked);
  ASSERT_EQ(t.prompts.messages.size(), 1u);
  const QString text = t.prompts.messages[0].text;
  EXPECT_TRUE(
      text.contains(QString::fromStdString((t.dir.path() / "OUT_ReportOutputParsed.txt").string())))
      << text.toStdString();
  // The expected reason is taken from the standard library instead of being spelled out, so its
  // wording may differ between systems.
  EXPECT_TRUE(text.contains(
      QString::fromStdString(std::make_error_code(std::errc::is_a_directory).message())))
      << text.toStdString();
  EXPECT_EQ(t.prompts.messages[0].icon, MessageIcon::None);
  // The report is still in the history after the failure, so the dump can be tried again.
  EXPECT_EQ(t.out().size(), 1u);
}

TEST(DiagControls, FailedBaudQueryKeepsTheRate) {
  Rig t;
  // Differs from both the start value 2400 and the simulated programmer's 115200, so either of
  // them overwriting it would show.
  t.d().m_nBaudRate = 1234;
  t.sim.Unplug(t.path);  // the query fails; the removal event is not handled yet
  t.d().Dispatch(kIdGetBaudrate, Notification::Clicked);
  EXPECT_EQ(t.d().m_nBaudRate, 1234u);
}

TEST(DiagControls, TickAfterASendShowsTheCounters) {
  Rig t;
  // 70 bytes go out as two reports of 58 and 12; the tick must show 70, not 2.
  t.programmer().SendPayload(std::vector<std::uint8_t>(70, 1));
  // Called directly so that the test does not depend on when the timer fires.
  t.d().OnTimerTick();
  EXPECT_EQ(TextOf(t.d(), kIdTxCount), QStringLiteral("70"));
  EXPECT_EQ(t.d().m_nTxCountShown, 70u);
}

}  // namespace
}  // namespace tessaline::app
