// The windows with a job (--job): the image and the chip come from it and their settings are
// locked; a job that is refused is said in the window's words and nothing is downloaded.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "image/chip_model_table.h"
#include "presenter/operator_texts.h"
#include "presenter/text.h"
#include "tests/presenter/job_fixture.h"
#include "tests/presenter/presenter_rig.h"
#include "tests/presenter/station_rig.h"

namespace tessaline::presenter {
namespace {

using namespace std::chrono_literals;
using testing::FakeView;
using testing::PresenterRig;
using testing::StationRig;

TEST(LoaderJob, TakesTheImageAndChipFromTheJobAndLocksTheirChoice) {
  testing::TempDir jobs;
  const auto job = testing::WriteGoodJob(jobs, "line-a.tjob", 1000, "C8051F330");
  const int chip = *image::ChipModelTable::IndexOf("C8051F330");
  PresenterRig t({.language = Language::English, .job = job});
  EXPECT_TRUE(t.view.messages.empty());
  EXPECT_EQ(t.view.GetText(kIdHexPath), u"line-a.tjob");
  EXPECT_EQ(t.view.GetSelection(kIdChipModel), chip);
  EXPECT_EQ(t.view.GetText(kIdImageLength), u"1000");
  const job::LoadResult loaded = job::Load(job);
  EXPECT_EQ(t.view.GetText(kIdImageChecksum), testing::Utf16(std::to_string(loaded.job->crc16)));

  // Opening and connecting the programmer turns the file group on; never Browse and the model.
  const std::string path = t.PlugIn();
  ASSERT_TRUE(t.ConnectLink());
  EXPECT_FALSE(t.view.IsEnabled(kIdBrowse));
  EXPECT_FALSE(t.view.IsEnabled(kIdChipModel));
  EXPECT_TRUE(t.view.IsEnabled(kIdDownload));

  ASSERT_TRUE(t.Run(kIdDownload));
  EXPECT_EQ(t.view.Texts(), std::vector<std::u16string>{u"File download complete!"});
  const link::sim::Received received = t.sim.ReceivedBy(path);
  EXPECT_EQ(received.announcedLength, 1000u);
  EXPECT_EQ(received.chipCode, image::ChipModelTable::At(chip)->deviceCode);
  ASSERT_GE(received.image.size(), 1000u);
  EXPECT_TRUE(
      std::equal(loaded.job->bytes.begin(), loaded.job->bytes.end(), received.image.begin()));
}

TEST(LoaderJob, ARefusedJobIsSaidInTheWindowsWordsAndNothingIsDownloaded) {
  testing::TempDir jobs;
  const auto good = testing::WriteGoodJob(jobs, "good.tjob", 600, "C8051F320");
  for (const testing::RefusedJob& refused : testing::WriteRefusedJobs(jobs, good)) {
    SCOPED_TRACE(refused.what);
    for (const Language language : {Language::Chinese, Language::English}) {
      PresenterRig t({.language = language, .job = refused.path});
      ASSERT_EQ(job::Load(refused.path).problem, refused.problem);
      const std::u16string said =
          DescribeJobRefusal(Catalogue(language), refused.path, job::Load(refused.path));
      ASSERT_EQ(t.view.Texts(), std::vector<std::u16string>{said});
      EXPECT_EQ(t.view.messages[0].icon, MessageIcon::Warning);
      EXPECT_TRUE(t.p().jobRefused());
      EXPECT_EQ(t.view.GetText(kIdHexPath), u"");
      EXPECT_EQ(t.view.GetText(kIdImageLength), u"");
      EXPECT_EQ(t.view.GetSelection(kIdChipModel), -1);

      const std::string path = t.PlugIn();
      ASSERT_TRUE(t.ConnectLink());
      EXPECT_FALSE(t.view.IsEnabled(kIdBrowse)) << "no file of the operator's instead";
      EXPECT_FALSE(t.view.IsEnabled(kIdChipModel));
      t.view.messages.clear();
      ASSERT_TRUE(t.view.Click(kIdDownload));
      EXPECT_EQ(t.view.Texts(), std::vector<std::u16string>{said});
      EXPECT_FALSE(t.p().CommandRunning());
      EXPECT_EQ(t.sim.ReceivedBy(path).begins, 0u);
    }
  }
}

// The words name the job's file and the problem as job::Load tells it, in the window's language
// only: the command line's English details (two hashes, where a document is damaged) stay out,
// a member's name stays in.
TEST(LoaderJob, TheRefusalsWords) {
  struct Case {
    job::LoadProblem problem;
    std::string detail;
    Language language;
    std::u16string said;
  };
  const Case cases[] = {
      {job::LoadProblem::Altered, "the content's SHA-256 is 7ab9b5e9c860d, the job says 0c1f",
       Language::Chinese,
       u"无法使用作业文件“line-a.tjob”：作业文件在生成之后被修改过，其中的内容一概不用；"
       u"请向工程部门索取批准的作业。没有下载任何内容。"},
      {job::LoadProblem::Altered, "the content's SHA-256 is 7ab9b5e9c860d, the job says 0c1f",
       Language::English,
       u"The job “line-a.tjob” cannot be used: the job was changed after it was made, so nothing "
       u"of it is used; ask engineering for the approved job. Nothing is downloaded."},
      {job::LoadProblem::Damaged, "bytes after the document, from byte 812", Language::Chinese,
       u"无法使用作业文件“line-a.tjob”：作业文件已损坏，其中的内容一概不用；请向工程部门索取批准"
       u"的作业。没有下载任何内容。"},
      {job::LoadProblem::Damaged, "crc16", Language::Chinese,
       u"无法使用作业文件“line-a.tjob”：作业文件已损坏（crc16），其中的内容一概不用；请向工程部门"
       u"索取批准的作业。没有下载任何内容。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    job::LoadResult refused;
    refused.problem = c.problem;
    refused.detail = c.detail;
    EXPECT_EQ(DescribeJobRefusal(Catalogue(c.language), "/srv/jobs/line-a.tjob", refused), c.said);
  }
  job::LoadResult damaged;
  damaged.problem = job::LoadProblem::Damaged;
  EXPECT_EQ(JobRefusalNotice(Catalogue(Language::Chinese), "/srv/jobs/line-a.tjob", damaged),
            u"作业“line-a.tjob”已损坏，不能锁定");
  EXPECT_EQ(JobRefusalNotice(Catalogue(Language::English), "/srv/jobs/line-a.tjob", damaged),
            u"The job “line-a.tjob” is damaged: no lock");
  job::LoadResult newer;
  newer.problem = job::LoadProblem::UnknownVersion;
  newer.version = 7;
  EXPECT_EQ(DescribeJobRefusal(Catalogue(Language::English), "line-b.tjob", newer),
            u"The job “line-b.tjob” cannot be used: the job is of version 7, and this program "
            u"knows version 1 jobs; use the program that made it, or a newer one. Nothing is "
            u"downloaded.");
}

TEST(StationJob, LocksTheJobsImageAndChipAndEachRecordNamesTheJob) {
  testing::TempDir jobs;
  const auto job = testing::WriteGoodJob(jobs, "line-a.tjob", 2000, "C8051F330");
  const job::LoadResult loaded = job::Load(job);
  StationRig rig({.language = Language::English, .job = job});
  FakeView& view = rig.view;
  EXPECT_EQ(view.GetText(kIdStationFile), u"line-a.tjob");
  EXPECT_EQ(view.GetText(kIdStationLength), u"2000  (0x007D0)");
  EXPECT_EQ(view.GetSelection(kIdStationChip), *image::ChipModelTable::IndexOf("C8051F330"));
  for (const bool locked : {false, true}) {
    EXPECT_FALSE(view.IsEnabled(kIdStationBrowse)) << locked;
    EXPECT_FALSE(view.IsEnabled(kIdStationChip)) << locked;
    if (!locked) {
      ASSERT_TRUE(view.Click(kIdStationLock));
    }
  }
  ASSERT_TRUE(rig.p().locked());

  const std::string path = rig.sim.Plug();
  ASSERT_TRUE(view.WaitFor([&] { return rig.p().counters().loaded == 1; }));
  EXPECT_EQ(rig.sim.ReceivedBy(path).chipCode, loaded.job->code);
  const auto records = testing::Records(rig.log());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["job"], "line-a.tjob");
  EXPECT_EQ(records[0]["jobSha256"], loaded.job->contentSha256);
  EXPECT_EQ(records[0]["file"], loaded.job->sources.at(0).name);
  EXPECT_EQ(records[0]["crc16"], loaded.job->crc16);
  EXPECT_TRUE(view.messages.empty());
}

// Refused at the start, or changed on disk before the lock: said, no lock, nothing loaded; the
// job made good again is read at the next press of the lock.
TEST(StationJob, ARefusedJobCannotBeLockedAndNothingIsLoaded) {
  testing::TempDir jobs;
  const auto good = testing::WriteGoodJob(jobs, "good.tjob", 600, "C8051F320");
  for (const testing::RefusedJob& refused : testing::WriteRefusedJobs(jobs, good)) {
    SCOPED_TRACE(refused.what);
    StationRig rig({.language = Language::Chinese, .job = refused.path});
    FakeView& view = rig.view;
    const std::u16string said =
        DescribeJobRefusal(Catalogue(Language::Chinese), refused.path, job::Load(refused.path));
    view.Pump();
    EXPECT_EQ(view.Texts(), std::vector<std::u16string>{said});
    // The notice in one short line, whole in a line of the window; the message says it all.
    EXPECT_EQ(
        view.GetText(kIdStationNotice),
        JobRefusalNotice(Catalogue(Language::Chinese), refused.path, job::Load(refused.path)));
    EXPECT_LE(view.GetText(kIdStationNotice).size(), 40u);
    EXPECT_EQ(view.GetText(kIdStationFile), u"");
    EXPECT_FALSE(view.IsEnabled(kIdStationBrowse));
    EXPECT_TRUE(rig.p().jobRefused());

    const std::string path = rig.sim.Plug();
    view.messages.clear();
    ASSERT_TRUE(view.Click(kIdStationLock));
    EXPECT_EQ(view.Texts(), std::vector<std::u16string>{said});
    EXPECT_FALSE(rig.p().locked());
    view.WaitFor([] { return false; }, 50ms);
    EXPECT_EQ(rig.sim.ReceivedBy(path).connects, 0u);
  }

  // Good at the start, altered before the lock, then the approved job put back.
  const auto text = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string approved = text(good);
  const auto job = jobs.Write("line-b.tjob", approved);
  StationRig rig({.language = Language::English, .job = job});
  jobs.Write("line-b.tjob", text(testing::WriteRefusedJobs(jobs, good)[0].path));
  ASSERT_TRUE(rig.view.Click(kIdStationLock));
  EXPECT_FALSE(rig.p().locked());
  ASSERT_EQ(rig.view.messages.size(), 1u);
  EXPECT_NE(rig.view.messages[0].text.find(u"changed after it was made"), std::u16string::npos);
  EXPECT_EQ(rig.view.GetText(kIdStationLength), u"");
  jobs.Write("line-b.tjob", approved);
  ASSERT_TRUE(rig.view.Click(kIdStationLock));
  EXPECT_TRUE(rig.p().locked());
  EXPECT_FALSE(rig.p().jobRefused());
  EXPECT_EQ(rig.view.GetText(kIdStationNotice), u"");
}

// Jobs under a trust file, as the windows take them: the one the trusted key signed, and each
// way a job is refused under trust; the words of the refusal in the window's language.
struct TrustedJobs {
  testing::TempDir dir;
  crypto::PrivateKey key = std::move(*crypto::GenerateKey().key);
  std::filesystem::path trust = dir.Write("keys.pem", key.Public().Pem());
  std::filesystem::path plain = testing::WriteGoodJob(dir, "plain.tjob", 600, "C8051F320");
  std::filesystem::path good = testing::WriteSignedJob(dir, "good.tjob", plain, key);
  std::filesystem::path other =
      testing::WriteSignedJob(dir, "other.tjob", plain, *crypto::GenerateKey().key);
  std::filesystem::path edited = [this] {
    std::ifstream in(good, std::ios::binary);
    nlohmann::json doc = nlohmann::json::parse(in);
    doc["note"] = "rev C";
    doc["contentSha256"] = *job::ContentSha256(doc.dump());
    return dir.Write("edited.tjob", doc.dump(2));
  }();
  struct Refused {
    std::filesystem::path job;
    std::filesystem::path trust;
    std::u16string chinese, english;  // a part of the refusal in each language
    int exitCode;
  };
  std::vector<Refused> refused() const {
    return {
        {plain, trust, u"作业文件未经签名", u"the job is not signed", kExitImage},
        {other, trust, u"不在信任文件“keys.pem”中", u"which is not in the trust file “keys.pem”",
         kExitImage},
        {edited, trust, u"与其内容不符", u"does not match its content", kExitImage},
        {good, dir.path() / "none.pem", u"无法使用信任文件“none.pem”：无法读取该文件",
         u"The trust file “none.pem” cannot be used: it cannot be read", kExitUsage},
        {good, plain, u"其中没有公钥", u"it holds no public key", kExitUsage},
    };
  }
};

TEST(StationJob, UnderATrustFileOnlyAJobItsKeySignedIsLocked) {
  const TrustedJobs jobs;
  for (const TrustedJobs::Refused& r : jobs.refused()) {
    for (const Language language : {Language::Chinese, Language::English}) {
      SCOPED_TRACE(r.job.filename().string() + " " + r.trust.filename().string());
      StationRig rig({.language = language, .job = r.job, .trust = r.trust});
      FakeView& view = rig.view;
      view.Pump();
      ASSERT_EQ(view.messages.size(), 1u);
      const std::u16string said = view.messages[0].text;
      EXPECT_NE(said.find(language == Language::Chinese ? r.chinese : r.english),
                std::u16string::npos)
          << ToUtf8(said);
      // The notice says it in one short line; the message says it whole.
      EXPECT_EQ(view.GetText(kIdStationNotice),
                JobImageRefusalNotice(Catalogue(language), r.job, r.trust,
                                      station::LoadJobImage(r.job, r.trust)));
      EXPECT_EQ(view.GetText(kIdStationFile), u"");
      const std::string path = rig.sim.Plug();
      view.messages.clear();
      ASSERT_TRUE(view.Click(kIdStationLock));
      EXPECT_EQ(view.Texts(), std::vector<std::u16string>{said});
      EXPECT_FALSE(rig.p().locked());
      view.WaitFor([] { return false; }, 50ms);
      EXPECT_EQ(rig.sim.ReceivedBy(path).connects, 0u);
      EXPECT_EQ(rig.p().exitCode(), r.exitCode);
    }
  }
  StationRig rig({.language = Language::English, .job = jobs.good, .trust = jobs.trust});
  EXPECT_EQ(rig.p().trustSetting(), jobs.trust);
  ASSERT_TRUE(rig.view.Click(kIdStationLock));
  ASSERT_TRUE(rig.p().locked());
  rig.sim.Plug();
  ASSERT_TRUE(rig.view.WaitFor([&] { return rig.p().counters().loaded == 1; }));
  EXPECT_TRUE(rig.view.messages.empty());
}

TEST(LoaderJob, UnderATrustFileOnlyAJobItsKeySignedIsTaken) {
  const TrustedJobs jobs;
  for (const TrustedJobs::Refused& r : jobs.refused()) {
    SCOPED_TRACE(r.job.filename().string() + " " + r.trust.filename().string());
    PresenterRig t({.language = Language::Chinese, .job = r.job, .trust = r.trust});
    ASSERT_EQ(t.view.messages.size(), 1u);
    EXPECT_NE(t.view.messages[0].text.find(r.chinese), std::u16string::npos)
        << ToUtf8(t.view.messages[0].text);
    EXPECT_EQ(t.view.GetText(kIdImageLength), u"");
    EXPECT_EQ(t.p().exitCode(), r.exitCode);
  }
  PresenterRig t({.language = Language::English, .job = jobs.good, .trust = jobs.trust});
  EXPECT_TRUE(t.view.messages.empty());
  EXPECT_EQ(t.view.GetText(kIdImageLength), u"600");
  EXPECT_EQ(t.p().exitCode(), kExitOk);
}

// A trust file set means signed jobs only: neither window takes a HEX file, whichever Browse or
// Lock the operator presses, and the words say why in the window's language.
TEST(TrustFile, WithoutAJobNeitherWindowTakesAHexFile) {
  testing::TempDir dir;
  const auto hex = testing::WriteBankSet(dir, "fw", 2000);
  const auto trust = dir.Write("keys.pem", crypto::GenerateKey().key->Public().Pem());
  for (const Language language : {Language::Chinese, Language::English}) {
    const std::u16string words = language == Language::Chinese
                                     ? u"本站只接受签名的作业，不能使用 HEX 文件"
                                     : u"this station takes signed jobs only, not a HEX file";
    const auto refused = [&](FakeView& view) {
      ASSERT_EQ(view.messages.size(), 1u);
      EXPECT_NE(view.messages[0].text.find(words), std::u16string::npos)
          << ToUtf8(view.messages[0].text);
      EXPECT_NE(view.messages[0].text.find(u"“keys.pem”"), std::u16string::npos);
      EXPECT_EQ(view.fileDialogs, 0) << "no file is chosen to be refused";
      view.messages.clear();
    };
    {
      StationRig rig({.language = language, .trust = trust});
      rig.Browse(hex);
      refused(rig.view);
      EXPECT_EQ(rig.view.GetText(kIdStationFile), u"");
      EXPECT_FALSE(rig.view.enabled[kIdStationLock]);
    }
    {
      PresenterRig t({.language = language, .trust = trust});
      t.Browse(hex);
      refused(t.view);
      EXPECT_EQ(t.view.GetText(kIdHexPath), u"");
    }
  }
  // Without a trust file the HEX file is taken.
  StationRig rig;
  rig.LockGoodImage();
  EXPECT_TRUE(rig.view.messages.empty());
}

// A server that cannot be reached holds up nothing: the units load and go to the log, and the
// window says that they wait. The password is never shown nor kept.
TEST(StationRecords, UnreachableServerTheUnitsStillLoadAndTheStatusSaysWhy) {
  // No server listens on port 1; a driver that is not there fails the same way.
  const std::string connection =
      "Driver=/nonexistent/psqlodbcw.so;Server=127.0.0.1;Port=1;"
      "Uid=station;Pwd=s3cret";
  StationRig rig({.language = Language::English, .records = connection});
  FakeView& view = rig.view;
  EXPECT_EQ(view.GetText(kIdStationRecords),
            u"Driver=/nonexistent/psqlodbcw.so;Server=127.0.0.1;Port=1;Uid=station;Pwd=***");
  EXPECT_EQ(rig.p().recordsSetting().find("s3cret"), std::string::npos);
  rig.LockGoodImage();
  EXPECT_FALSE(view.IsEnabled(kIdStationRecords));
  EXPECT_FALSE(view.IsEnabled(kIdStationPassword));

  rig.sim.Plug();
  ASSERT_TRUE(view.WaitFor([&] { return rig.p().counters().loaded == 1; }));
  EXPECT_EQ(testing::Records(rig.log()).size(), 1u);
  ASSERT_TRUE(view.WaitFor([&] {
    return rig.p().recordsStatus() &&
           rig.p().recordsStatus()->state == records::ForwardState::Unreachable &&
           rig.p().recordsStatus()->waiting == 1;
  }));
  const std::u16string status = view.GetText(kIdStationRecordsStatus);
  EXPECT_EQ(status.rfind(u"records: forwarded 0 / waiting 1 / server unreachable (", 0), 0u)
      << ToUtf8(status);
  EXPECT_EQ(view.tones[kIdStationRecordsStatus], Tone::Bad);
  EXPECT_EQ(ToUtf8(status).find("s3cret"), std::string::npos);

  // Unlocked, the record still waits in the log; the last status stays.
  view.askAnswers = {true};
  ASSERT_TRUE(view.Click(kIdStationLock));
  ASSERT_TRUE(view.WaitFor([&] { return !rig.p().locked(); }, 10s));
  EXPECT_TRUE(view.IsEnabled(kIdStationRecords));
  EXPECT_EQ(rig.p().recordsStatus()->waiting, 1u);
}

// What the fields give: the connection shown masked stands for the one given; one typed in
// replaces it; the password field's text is its password, and is never kept.
TEST(StationRecords, TheFieldsGiveTheConnection) {
  StationRig rig({.language = Language::English, .records = "DSN=line;Pwd=old"});
  FakeView& view = rig.view;
  EXPECT_EQ(rig.p().recordsSetting(), "DSN=line;Pwd=***");
  view.Type(kIdStationRecords, u"  Driver=x;Server=db;Uid=qa ");
  view.Type(kIdStationPassword, u"n}ew");
  EXPECT_EQ(rig.p().recordsSetting(), "Driver=x;Server=db;Uid=qa");
  rig.LockGoodImage();
  EXPECT_EQ(view.GetText(kIdStationRecords), u"Driver=x;Server=db;Uid=qa");
  ASSERT_TRUE(rig.p().recordsStatus());
  EXPECT_EQ(rig.p().recordsSetting(), "Driver=x;Server=db;Uid=qa");
}

// The password field shows the same row of dots for any password: its text (what a window draws
// a dot for, each) never tells the password's length. An erased dot starts it again.
TEST(StationRecords, ThePasswordFieldNeverShowsItsLength) {
  StationRig rig({.language = Language::English, .records = "DSN=line"});
  FakeView& view = rig.view;
  const std::u16string dots(8, u'\u25CF');
  for (const std::u16string& password :
       {std::u16string(u"x"), std::u16string(u"s3cret"), std::u16string(40, u'p')}) {
    view.Type(kIdStationPassword, password);
    EXPECT_EQ(view.GetText(kIdStationPassword), dots);
  }
  view.Type(kIdStationPassword, dots + u"more");
  EXPECT_EQ(view.GetText(kIdStationPassword), dots);
  view.Type(kIdStationPassword, dots.substr(1));  // Backspace
  EXPECT_EQ(view.GetText(kIdStationPassword), u"");
  view.Type(kIdStationPassword, u"n}ew");
  EXPECT_EQ(view.GetText(kIdStationPassword), dots);
  EXPECT_EQ(rig.p().recordsSetting(), "DSN=line");
}

}  // namespace
}  // namespace tessaline::presenter
