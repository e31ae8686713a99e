// The windows with a job (--job): the image and the chip come from it and their settings are
// locked; a job that is refused is said in the window's words and nothing is downloaded.

#include <gtest/gtest.h>

#include "image/chip_model_table.h"
#include "presenter/operator_texts.h"
#include "tests/presenter/job_fixture.h"
#include "tests/presenter/presenter_rig.h"

namespace tessaline::presenter {
namespace {

using testing::PresenterRig;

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

// The words name the job's file and the problem as job::Load tells it.
TEST(LoaderJob, TheRefusalsWords) {
  job::LoadResult altered;
  altered.problem = job::LoadProblem::Altered;
  altered.detail = "the content's SHA-256 is 7ab9b5e9...c860d";
  EXPECT_EQ(
      DescribeJobRefusal(Catalogue(Language::Chinese), "/srv/jobs/line-a.tjob", altered),
      u"无法使用作业文件“line-a.tjob”：作业文件在生成之后被修改过（the content's SHA-256 is "
      u"7ab9b5e9...c860d），其中的内容一概不用；请向工程部门索取批准的作业。没有下载任何内容。");
  job::LoadResult newer;
  newer.problem = job::LoadProblem::UnknownVersion;
  newer.version = 7;
  EXPECT_EQ(DescribeJobRefusal(Catalogue(Language::English), "line-b.tjob", newer),
            u"The job “line-b.tjob” cannot be used: the job is of version 7, and this program "
            u"knows version 1 jobs; use the program that made it, or a newer one. Nothing is "
            u"downloaded.");
}

}  // namespace
}  // namespace tessaline::presenter
