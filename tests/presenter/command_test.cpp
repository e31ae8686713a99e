// Connect, Close and Download against the simulated programmer: enable states through a run, a
// whole download, refusals, time limits, removal during a download, and the ways out of the
// window while a command runs.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "image/chip_model_table.h"
#include "tests/link/fake_device.h"
#include "tests/presenter/job_fixture.h"
#include "tests/presenter/presenter_rig.h"

namespace tessaline::presenter {
namespace {

using link::sim::Fault;
using testing::PresenterRig;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::uint8_t CodeOf(int chip) { return image::ChipModelTable::At(chip)->deviceCode; }

// Enabled state of the visible controls that change, and the caption of kIdConnect.
struct StateRow {
  const char* after;
  bool refresh, browse, path, download, connect, progress, lengthAndChecksum, chipLabel;
  std::u16string caption;
};

void ExpectRow(const testing::FakeView& v, const StateRow& row) {
  SCOPED_TRACE(row.after);
  EXPECT_EQ(v.IsEnabled(kIdRefresh), row.refresh);
  EXPECT_EQ(v.IsEnabled(kIdBrowse), row.browse);
  EXPECT_EQ(v.IsEnabled(kIdHexPath), row.path);
  EXPECT_EQ(v.IsEnabled(kIdDownload), row.download);
  EXPECT_EQ(v.IsEnabled(kIdConnect), row.connect);
  EXPECT_EQ(v.IsEnabled(kIdProgress), row.progress);
  for (int id : {kIdImageLength, kIdImageChecksum, kIdLengthLabel, kIdChecksumLabel}) {
    EXPECT_EQ(v.IsEnabled(id), row.lengthAndChecksum) << id;
  }
  EXPECT_EQ(v.IsEnabled(kIdChipLabel), row.chipLabel);
  EXPECT_EQ(v.GetText(kIdConnect), row.caption);
  for (int id : {kIdExit, kIdDeviceName, kIdChipModel}) EXPECT_TRUE(v.IsEnabled(id)) << id;
}

TEST(Command, EnableStatesAndLinkStateThroughARun) {
  PresenterRig t;
  //                 after            refresh browse path  download connect progress len/crc chip
  const StateRow rows[] = {
      {"initialisation", true, true, false, false, false, false, false, false, u"连接"},
      {"device opened", false, true, false, false, true, true, true, true, u"连接"},
      {"connect acknowledged", false, true, false, true, true, true, true, true, u"关闭"},
      {"close acknowledged", false, true, false, false, true, true, true, true, u"连接"},
      {"device removed", true, true, false, false, false, false, false, false, u"连接"},
  };
  ExpectRow(t.view, rows[0]);
  const std::string path = t.PlugIn();
  ExpectRow(t.view, rows[1]);
  EXPECT_EQ(t.p().linkState(), LinkState::Open);
  ASSERT_TRUE(t.ConnectLink());
  ExpectRow(t.view, rows[2]);
  ASSERT_TRUE(t.Run(kIdConnect));
  ExpectRow(t.view, rows[3]);
  EXPECT_EQ(t.p().linkState(), LinkState::Open);
  ASSERT_TRUE(t.ConnectLink());  // removed while connected: back to "连接"
  t.sim.Unplug(path);
  ASSERT_TRUE(t.view.WaitFor([&] { return t.p().linkState() == LinkState::Closed; }));
  ExpectRow(t.view, rows[4]);

  EXPECT_EQ(t.view.Texts(), std::vector<std::u16string>{u"脱机下载器已PC断开连接"});
  const link::sim::Received received = t.sim.ReceivedBy(path);
  EXPECT_EQ(received.connects, 2u);
  EXPECT_EQ(received.closes, 1u);
}

TEST(Command, WholeDownloadDeliversTheFileWithTheChosenModel) {
  PresenterRig t({.language = Language::English});
  const std::string path = t.PlugIn();
  t.BrowseImage(1000);
  const int chip = 17;
  t.view.ChooseItem(kIdChipModel, chip);
  ASSERT_TRUE(t.ConnectLink());
  EXPECT_EQ(t.view.GetText(kIdConnect), u"Close");

  t.view.progressHistory.clear();
  ASSERT_TRUE(t.view.Click(kIdDownload));
  EXPECT_TRUE(t.view.frozen);  // the controls take no input while the programmer is busy
  ASSERT_TRUE(t.view.WaitFor([&] { return !t.p().CommandRunning(); }));
  EXPECT_FALSE(t.view.frozen);

  EXPECT_EQ(t.view.Texts(), std::vector<std::u16string>{u"File download complete!"});
  // Empty (below the range 1 to 100) after the header, then after block 1 and block 2.
  EXPECT_EQ(t.view.progressHistory, (std::vector<int>{0, 52, 100}));
  EXPECT_EQ(t.view.progressLower, 1);
  EXPECT_TRUE(t.view.IsEnabled(kIdDownload));  // still connected
  EXPECT_EQ(t.p().linkState(), LinkState::Connected);

  const link::sim::Received received = t.sim.ReceivedBy(path);
  EXPECT_EQ(received.announcedLength, 1000u);
  EXPECT_EQ(received.chipCode, CodeOf(chip));
  EXPECT_EQ(received.blockSizes, (std::vector<std::size_t>{512, 489}));
  // The image as loaded, and the byte after it that the last block carries.
  const auto& image = t.p().imageSet().image().bytes;
  ASSERT_EQ(received.image.size(), 1001u);
  EXPECT_TRUE(std::equal(received.image.begin(), received.image.end(), image.begin()));
}

// A full bar tells that the programmer open holds the file chosen. Once another programmer is
// opened, or another file chosen, it no longer does: the bar empties, so that a fresh programmer
// cannot be taken for one already loaded.
TEST(Command, ProgressEmptiesWhenTheProgrammerOrTheFileChanges) {
  enum class Change : std::uint8_t { SwapProgrammer, ChooseFile, ChooseFaultyFile, CancelChoice };
  struct Case {
    const char* what;
    Change change;
    bool empties;
  };
  const Case cases[] = {
      {"programmer unplugged, another plugged in", Change::SwapProgrammer, true},
      {"another file chosen", Change::ChooseFile, true},
      {"a file that does not load chosen", Change::ChooseFaultyFile, true},
      {"file dialog cancelled", Change::CancelChoice, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresenterRig t;
    const std::string first = t.PlugIn();
    t.BrowseImage(1000);
    t.view.ChooseItem(kIdChipModel, 5);
    ASSERT_TRUE(t.ConnectLink());
    ASSERT_TRUE(t.Run(kIdDownload));
    ASSERT_EQ(t.view.progress, t.view.progressUpper);  // full
    t.view.messages.clear();

    switch (c.change) {
      case Change::SwapProgrammer:
        t.sim.Unplug(first);
        ASSERT_TRUE(t.view.WaitFor([&] { return t.p().linkState() == LinkState::Closed; }));
        // Empty once it has gone, not full until the next one opens.
        EXPECT_LT(t.view.progress, t.view.progressLower);
        EXPECT_EQ(t.view.focus, kIdRefresh);  // not on a control the removal disabled
        t.PlugIn();
        ASSERT_EQ(t.p().linkState(), LinkState::Open);
        break;
      case Change::ChooseFile:
        t.BrowseImage(2000, "other");
        break;
      case Change::ChooseFaultyFile:
        t.Browse(t.dir.Write("bad.hex", ":0400000001020304F0\r\n"));
        ASSERT_EQ(t.view.messages.size(), 1u);  // the file's fault
        break;
      case Change::CancelChoice:
        t.view.Click(kIdBrowse);
        break;
    }
    if (c.empties) {
      EXPECT_LT(t.view.progress, t.view.progressLower);
    } else {
      EXPECT_EQ(t.view.progress, t.view.progressUpper);
    }
  }
}

// The focus never falls to Exit, where a stray Enter ends the window: it starts on Browse (on
// Refresh with a job, whose file is fixed), goes to Connect once a programmer is open and again
// when a step fails and Download is disabled, and to Refresh when the programmer goes.
TEST(Command, TheFocusIsWhereTheNextStepIsNeverOnExit) {
  PresenterRig t({.ackLimit = milliseconds(300)});
  EXPECT_EQ(t.view.focus, kIdBrowse);
  link::sim::Options options;
  options.faults.push_back(Fault{.kind = Fault::Kind::NoAnswer, .step = 1});  // begin
  const std::string path = t.PlugIn(options);
  EXPECT_EQ(t.view.focus, kIdConnect);
  t.BrowseImage(1000);
  t.view.ChooseItem(kIdChipModel, 5);
  ASSERT_TRUE(t.ConnectLink());
  t.view.focus = kIdDownload;
  ASSERT_TRUE(t.view.Click(kIdDownload));
  ASSERT_TRUE(t.view.WaitFor([&] { return !t.p().CommandRunning(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(t.view.IsEnabled(kIdDownload));
  EXPECT_EQ(t.view.focus, kIdConnect);
  t.sim.Unplug(path);
  ASSERT_TRUE(t.view.WaitFor([&] { return t.p().linkState() == LinkState::Closed; }));
  EXPECT_EQ(t.view.focus, kIdRefresh);

  testing::TempDir jobs;
  PresenterRig withJob({.job = testing::WriteGoodJob(jobs, "line-a.tjob", 2000, "C8051F330")});
  EXPECT_EQ(withJob.view.focus, kIdRefresh);
}

// A number field that holds no number stops the exchange before it reads the chip list. The
// download used to go out all the same, with the device code of the model read the time before,
// while the list showed another model.
TEST(Command, DownloadIsRefusedUntilTheFieldsAreValidSoTheShownModelIsTheOneSent) {
  PresenterRig t;
  const std::string path = t.PlugIn();
  t.BrowseImage(1000);
  const int first = 3, shown = 17;
  ASSERT_NE(CodeOf(first), CodeOf(shown));
  t.view.ChooseItem(kIdChipModel, first);
  ASSERT_TRUE(t.ConnectLink());
  ASSERT_TRUE(t.Run(kIdDownload));
  ASSERT_EQ(t.sim.ReceivedBy(path).chipCode, CodeOf(first));

  t.view.ChooseItem(kIdChipModel, shown);
  for (const std::u16string bad : {u"abc", u""}) {
    t.view.messages.clear();
    t.view.Type(kIdImageChecksum, bad);
    ASSERT_TRUE(t.Run(kIdDownload));
    EXPECT_EQ(t.view.Texts(), std::vector<std::u16string>{u"请输入一个正整数。"});
    EXPECT_EQ(t.view.focus, kIdImageChecksum);
    EXPECT_EQ(t.sim.ReceivedBy(path).begins, 1u);  // nothing was sent
  }

  t.view.Type(kIdImageChecksum, u"123");
  ASSERT_TRUE(t.Run(kIdDownload));
  EXPECT_EQ(t.sim.ReceivedBy(path).begins, 2u);
  EXPECT_EQ(t.sim.ReceivedBy(path).chipCode, CodeOf(shown));
}

TEST(Command, DownloadRefusesWithoutFileModelOrImage) {
  PresenterRig t;
  const std::string path = t.PlugIn();
  ASSERT_TRUE(t.ConnectLink());
  ASSERT_TRUE(t.Run(kIdDownload));  // no file
  t.view.ChooseItem(kIdChipModel, 0);
  ASSERT_TRUE(t.Run(kIdDownload));  // still no file, whatever the model

  t.BrowseImage(100);
  t.view.ChooseItem(kIdChipModel, -1);
  ASSERT_TRUE(t.Run(kIdDownload));  // no model

  // A file with no data record: nothing to download.
  t.Browse(t.dir.Write("empty.hex", tessaline::testing::kEofRecord));
  t.view.ChooseItem(kIdChipModel, 0);  // index 0 is a model like any other
  ASSERT_TRUE(t.Run(kIdDownload));

  // A file that failed to load: its empty length and checksum fields are not what is wrong.
  t.Browse(t.dir.Write("bad.hex", ":0400000001020304F0\r\n"));  // wrong checksum
  ASSERT_TRUE(t.Run(kIdDownload));

  const std::vector<std::u16string> texts = t.view.Texts();
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0], u"请选择要下载的HEX文件！");
  EXPECT_EQ(texts[1], u"请选择要下载的HEX文件！");
  EXPECT_EQ(texts[2], u"请选择芯片型号!!");
  EXPECT_EQ(texts[3], u"HEX文件中没有数据，不能下载。请重新选择HEX文件！");
  EXPECT_EQ(texts[4].substr(0, 14), u"打开的HEX文件有错误！！\n");  // the Browse
  EXPECT_EQ(texts[5], u"HEX文件有错误，不能下载。请重新选择正确的HEX文件！");
  EXPECT_EQ(t.sim.ReceivedBy(path).begins, 0u);  // nothing was sent
}

// The programmer stops answering at one step: the command ends at the time limit with a message
// that names the step, and the link must be connected again.
TEST(Command, NoAnswerEndsTheCommandAtItsLimitNamingTheStep) {
  struct Case {
    unsigned step;  // 0 connect, 1 begin, 2 header, 3 and on the blocks
    std::u16string names;
    Fault::Kind kind = Fault::Kind::NoAnswer;
  };
  const Case cases[] = {
      {0, u"The offline programmer did not answer: the connect command."},
      {1, u"The offline programmer did not answer: the begin command."},
      {2, u"The offline programmer did not answer: the header command."},
      {4, u"The offline programmer did not answer: block 2 of 3 (address 0x00200)."},
      // It answered, with a refusal: what it said, as the command line says it.
      {0, u"The offline programmer answered the connect command with status 0x55, not 0xAA.",
       Fault::Kind::Status},
  };
  const milliseconds limit(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    PresenterRig t({.language = Language::English, .ackLimit = limit});
    link::sim::Options options;
    options.faults.push_back(Fault{.kind = c.kind, .step = c.step, .recover = false});
    t.PlugIn(options);
    t.BrowseImage(1100);
    t.view.ChooseItem(kIdChipModel, 1);

    const auto start = Clock::now();
    ASSERT_TRUE(t.Run(kIdConnect));
    if (c.step > 0) {
      ASSERT_TRUE(t.Run(kIdDownload));
    }
    EXPECT_GE(Clock::now() - start, limit);

    ASSERT_EQ(t.view.messages.size(), 1u);
    const std::u16string& text = t.view.messages[0].text;
    EXPECT_EQ(text.substr(0, c.names.size()), c.names) << ToUtf8(text);
    EXPECT_EQ(text.substr(c.names.size()), u" Reconnect the programmer and try again.");
    EXPECT_EQ(t.view.GetText(kIdConnect), u"Connect");
    EXPECT_EQ(t.p().linkState(), LinkState::Open);
    EXPECT_FALSE(t.view.IsEnabled(kIdDownload));
    EXPECT_TRUE(t.view.IsEnabled(kIdConnect));  // the programmer is still open
  }
}

// A programmer that cannot be written to says so at once, naming the step and the system's
// reason, rather than as a missing answer when the time limit has passed.
TEST(Command, FailedWriteIsToldAtOnce) {
  link::testing::FakeBackend backend;
  const auto device = backend.Attach("fake0");
  device->writeFailure = link::HidStatus::IoError;
  device->writeOsError = EIO;
  testing::FakeView view;
  const milliseconds ackLimit(3000);
  LoaderPresenter presenter(view, backend, {.language = Language::English, .ackLimit = ackLimit});
  view.Pump();  // opened, as already attached
  ASSERT_EQ(presenter.linkState(), LinkState::Open);

  const auto start = Clock::now();
  ASSERT_TRUE(view.Click(kIdConnect));
  ASSERT_TRUE(view.WaitFor([&] { return !presenter.CommandRunning(); }));
  EXPECT_LT(Clock::now() - start, ackLimit);
  EXPECT_EQ(view.Texts(), std::vector<std::u16string>{
                              u"Communication with the offline programmer failed: the connect "
                              u"command (" +
                              testing::Utf16(std::strerror(EIO)) +
                              u"). Unplug the programmer, plug it in again and try again."});
  EXPECT_EQ(presenter.linkState(), LinkState::Open);
  EXPECT_EQ(view.GetText(kIdConnect), u"Connect");
}

// Unplugged during a download: the command ends at once, and the operator learns that the image
// did not arrive whole, with the progress bar no longer showing progress.
TEST(Command, RemovalDuringDownloadSaysTheDownloadDidNotComplete) {
  PresenterRig t;
  link::sim::Options options;
  options.reportDelay = std::chrono::milliseconds(1);  // about 10 ms per block
  const std::string path = t.PlugIn(options);
  t.BrowseImage(0x10000);  // 128 blocks
  t.view.ChooseItem(kIdChipModel, 5);
  ASSERT_TRUE(t.ConnectLink());

  ASSERT_TRUE(t.view.Click(kIdDownload));
  ASSERT_TRUE(t.view.WaitFor([&] { return t.view.progress >= 10; }));
  ASSERT_TRUE(t.p().CommandRunning());
  t.sim.Unplug(path);
  ASSERT_TRUE(t.view.WaitFor([&] { return !t.p().CommandRunning(); }, milliseconds(2000)));

  EXPECT_EQ(t.view.Texts(),
            std::vector<std::u16string>{
                u"脱机下载器已PC断开连接\n文件下载未完成！请重新连接脱机编程器后重新下载。"});
  EXPECT_LT(t.view.progress, t.view.progressLower);  // the bar shows empty
  EXPECT_EQ(t.p().programmer(), nullptr);
  EXPECT_TRUE(t.view.IsEnabled(kIdRefresh));
  EXPECT_FALSE(t.view.IsEnabled(kIdDownload));
  EXPECT_FALSE(t.view.IsEnabled(kIdConnect));
  EXPECT_EQ(t.view.GetText(kIdConnect), u"连接");
  EXPECT_LT(t.sim.ReceivedBy(path).blockSizes.size(), 128u);
}

TEST(Command, EscapeDuringADownloadDoesNothing) {
  PresenterRig t;
  link::sim::Options options;
  options.reportDelay = std::chrono::milliseconds(1);
  const std::string path = t.PlugIn(options);
  t.BrowseImage(0x4000);  // 32 blocks
  t.view.ChooseItem(kIdChipModel, 5);
  ASSERT_TRUE(t.ConnectLink());
  ASSERT_TRUE(t.view.Click(kIdDownload));
  ASSERT_TRUE(t.view.WaitFor([&] { return t.view.progress >= 5; }));
  t.view.PressEscape();
  t.view.events().OnSysCommand(kIdmAboutBox);  // nor does the About item
  ASSERT_TRUE(t.view.WaitFor([&] { return !t.p().CommandRunning(); }));
  EXPECT_FALSE(t.view.endCode);
  EXPECT_EQ(t.view.aboutBoxes, 0);
  EXPECT_EQ(t.view.Texts(), std::vector<std::u16string>{u"文件下载完成！"});
  EXPECT_EQ(t.sim.ReceivedBy(path).blockSizes.size(), 32u);
  // Once nothing runs, Escape ends the run as a cancel.
  t.view.PressEscape();
  EXPECT_EQ(t.view.endCode, 2);
}

// The close box during a download asks first; stopping cancels the download, tells the
// programmer that the link ends, and exits. A download that ends while the question is open
// closes it: its answer would decide nothing, and the outcome is told.
TEST(Command, CloseBoxDuringADownloadAsksAndStopsCleanly) {
  struct Case {
    const char* what;
    bool stop;
    bool downloadEndsWhileAsking;
    bool ends, completes, closeSent;
  };
  const Case cases[] = {
      {"stop", true, false, true, false, true},
      {"go on", false, false, false, true, false},
      {"would have stopped, but it ended first", true, true, false, true, false},
      {"would have gone on, but it ended first", false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresenterRig t;
    link::sim::Options options;
    options.reportDelay = std::chrono::milliseconds(1);
    const std::string path = t.PlugIn(options);
    t.BrowseImage(0x10000);  // 128 blocks, about 1.3 s
    t.view.ChooseItem(kIdChipModel, 5);
    ASSERT_TRUE(t.ConnectLink());
    ASSERT_TRUE(t.view.Click(kIdDownload));
    ASSERT_TRUE(t.view.WaitFor([&] { return t.view.progress >= 5; }));

    t.view.stopAnswers.push_back(c.stop);
    if (c.downloadEndsWhileAsking) {
      t.view.onAsk = [&] {
        t.view.WaitFor([&] { return t.sim.ReceivedBy(path).blockSizes.size() == 128; });
        t.view.WaitFor([] { return false; }, milliseconds(100));  // its end arrives meanwhile
        EXPECT_TRUE(t.view.messages.empty());                     // and waits for the answer
      };
    }
    t.view.PressCloseBox();
    ASSERT_TRUE(t.view.WaitFor([&] { return !t.p().CommandRunning(); }));

    EXPECT_EQ(t.view.questions, std::vector<std::u16string>{u"正在下载文件。要停止下载并退出吗？"});
    EXPECT_EQ(t.view.questionsClosed, c.downloadEndsWhileAsking ? 1 : 0);
    EXPECT_EQ(t.view.endCode.has_value(), c.ends);
    EXPECT_EQ(t.p().RunEnded(), c.ends);
    const link::sim::Received received = t.sim.ReceivedBy(path);
    EXPECT_EQ(received.blockSizes.size() == 128, c.completes || c.downloadEndsWhileAsking);
    EXPECT_EQ(received.closes, c.closeSent ? 1u : 0u);
    if (c.ends) {
      EXPECT_TRUE(t.view.messages.empty());
      EXPECT_EQ(t.p().programmer(), nullptr);  // receive thread joined, device closed
    } else {
      EXPECT_EQ(t.view.Texts(), std::vector<std::u16string>{u"文件下载完成！"});
    }
  }
}

// Stopping a command whose programmer has stopped answering: the close command is still sent,
// its answer awaited only briefly, and a second press of the close box ends that wait at once.
TEST(Command, StoppingACommandOnASilentProgrammerEndsWithinTheCloseLimit) {
  struct Case {
    const char* what;
    milliseconds closeLimit;
    bool pressAgain;
  };
  const milliseconds ackLimit(3000);
  const Case cases[] = {
      {"close answer awaited briefly", milliseconds(200), false},
      {"second press ends the wait", milliseconds(60000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresenterRig t({.ackLimit = ackLimit, .closeAfterStopLimit = c.closeLimit});
    link::sim::Options options;
    options.faults = {Fault{.kind = Fault::Kind::NoAnswer, .step = 0},   // connect
                      Fault{.kind = Fault::Kind::NoAnswer, .step = 1}};  // the close after it
    const std::string path = t.PlugIn(options);
    ASSERT_TRUE(t.view.Click(kIdConnect));
    ASSERT_TRUE(t.view.WaitFor([&] { return t.sim.ReceivedBy(path).connects == 1; }));
    t.view.stopAnswers.push_back(true);
    const auto start = Clock::now();
    t.view.PressCloseBox();
    if (c.pressAgain) {
      ASSERT_TRUE(t.view.WaitFor([&] { return t.sim.ReceivedBy(path).closes == 1; }));
      t.view.PressCloseBox();
    }
    ASSERT_TRUE(t.view.WaitFor([&] { return t.view.endCode.has_value(); }, ackLimit));
    EXPECT_LT(Clock::now() - start, ackLimit);  // neither waited out the answer's limit
    EXPECT_EQ(t.view.questions,
              std::vector<std::u16string>{u"正在等待脱机编程器应答。要停止并退出吗？"});
    EXPECT_EQ(t.sim.ReceivedBy(path).closes, 1u);
    EXPECT_TRUE(t.view.messages.empty());
  }
}

// The end of the session (logoff, shutdown, SIGTERM, SIGHUP) during a download: no question, the
// download stopped, the close command sent, the run ended; also while the close box's question
// is open, which it does not wait for. A second one ends the wait for the close's answer.
TEST(Command, TheEndOfTheSessionStopsACommandWithoutAsking) {
  struct Case {
    const char* what;
    bool duringQuestion;
    bool silent;  // the programmer answers nothing after block 1, not even the close
  };
  const Case cases[] = {
      {"during a download", false, false},
      {"while the stop question is open", true, false},
      {"twice, on a silent programmer", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresenterRig t({.ackLimit = milliseconds(30000), .closeAfterStopLimit = milliseconds(30000)});
    link::sim::Options options;
    options.reportDelay = std::chrono::milliseconds(1);
    if (c.silent) {
      options.faults = {Fault{.kind = Fault::Kind::NoAnswer, .step = 4},   // block 2
                        Fault{.kind = Fault::Kind::NoAnswer, .step = 5}};  // the close after it
    }
    const std::string path = t.PlugIn(options);
    t.BrowseImage(0x10000);  // 128 blocks, about 1.3 s
    t.view.ChooseItem(kIdChipModel, 5);
    ASSERT_TRUE(t.ConnectLink());
    ASSERT_TRUE(t.view.Click(kIdDownload));
    ASSERT_TRUE(t.view.WaitFor([&] { return t.sim.ReceivedBy(path).blockSizes.size() >= 1; }));
    const auto start = Clock::now();
    if (c.duringQuestion) {
      t.view.stopAnswers.push_back(false);  // "go on", answered after the session has ended
      t.view.onAsk = [&] {
        t.p().OnEndSession();
        t.view.WaitFor([&] { return t.view.endCode.has_value(); });
      };
      t.view.PressCloseBox();
    } else {
      t.p().OnEndSession();
    }
    if (c.silent) {
      ASSERT_TRUE(t.view.WaitFor([&] { return t.sim.ReceivedBy(path).closes == 1; }));
      t.p().OnEndSession();
    }
    ASSERT_TRUE(t.view.WaitFor([&] { return t.view.endCode.has_value(); }));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(t.view.endCode, 2);
    EXPECT_EQ(t.view.questions.size(), c.duringQuestion ? 1u : 0u);
    EXPECT_TRUE(t.view.messages.empty());
    const link::sim::Received received = t.sim.ReceivedBy(path);
    EXPECT_LT(received.blockSizes.size(), 128u);
    EXPECT_EQ(received.closes, 1u);
    EXPECT_EQ(t.p().programmer(), nullptr);  // receive thread joined, device closed
  }
}

TEST(Command, ExitAndCloseBoxEndTheRunWhenNothingRuns) {
  for (const bool closeBox : {false, true}) {
    PresenterRig t;
    t.PlugIn();
    if (closeBox) {
      t.view.PressCloseBox();
    } else {
      t.view.Click(kIdExit);
    }
    EXPECT_EQ(t.view.endCode, 2);
    EXPECT_TRUE(t.view.questions.empty());
    EXPECT_EQ(t.p().programmer(), nullptr);
  }
}

}  // namespace
}  // namespace tessaline::presenter
