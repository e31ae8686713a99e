#include "station/station_image.h"

#include "core/utf8_path.h"

namespace tessaline::station {

StationImage::StationImage(const std::filesystem::path& file, image::ChipModel model)
    : file_(file), model_(model), recordFile_(Utf8Of(file)) {
  // Stamped before the load: a write during the load shows as a change afterwards.
  std::vector<Stamp> before;
  for (int bank = 0; bank < image::kBankFiles; ++bank) {
    before.push_back(StampOf(bank == 0 ? file : image::BankSiblingPath(file, bank)));
  }
  set_.Load(file);
  for (const image::FileAttempt& attempt : set_.lastResult().files) {
    for (const Stamp& stamp : before) {
      if (stamp.path == attempt.path) stamps_.push_back(stamp);
    }
  }
}

StationImage::StationImage(const job::Job& job, const std::filesystem::path& jobFile)
    : file_(jobFile),
      model_(*image::ChipModelTable::At(job.chipIndex)),
      jobName_(Utf8Of(jobFile.filename())),
      jobSha256_(job.contentSha256),
      recordFile_(job.sources.empty() ? jobName_ : job.sources.front().name),
      stamps_{StampOf(jobFile)} {
  set_.Fill(jobFile, [&job](image::FirmwareImage& image) { job.FillImage(image); });
}

StationImage::StationImage(const job::Job& job, const std::string& jobName)
    : file_(PathFromUtf8(jobName)),
      model_(*image::ChipModelTable::At(job.chipIndex)),
      jobName_(jobName),
      jobSha256_(job.contentSha256),
      recordFile_(job.sources.empty() ? jobName_ : job.sources.front().name) {
  set_.Fill(file_, [&job](image::FirmwareImage& image) { job.FillImage(image); });
}

protocol::SessionImage StationImage::unitImage() const {
  return {set_.image().bytes, set_.image().length, model_.deviceCode};
}

bool StationImage::ChangedOnDisk() const {
  for (const Stamp& stamp : stamps_) {
    if (!(StampOf(stamp.path) == stamp)) return true;
  }
  return false;
}

StationImage::Stamp StationImage::StampOf(const std::filesystem::path& path) {
  Stamp stamp;
  stamp.path = path;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  stamp.exists = !error && std::filesystem::exists(status);
  // Size and time keep their defaults here, so two stamps of a missing file compare equal and an
  // absent sibling counts as unchanged.
  if (!stamp.exists) return stamp;
  stamp.size = std::filesystem::file_size(path, error);
  if (error) stamp.size = 0;
  stamp.written = std::filesystem::last_write_time(path, error);
  return stamp;
}

JobImage LoadJobImage(const std::filesystem::path& jobFile,
                      const std::filesystem::path& trustFile) {
  JobImage loaded;
  if (!trustFile.empty()) {
    loaded.trust = job::LoadTrustFile(trustFile);
    if (!loaded.trust.ok()) {
      // Nothing of the job is taken while the keys to check it are not known.
      loaded.load.problem = job::LoadProblem::Unsigned;
      return loaded;
    }
  }
  loaded.load = job::Load(jobFile, loaded.trust.keys ? &*loaded.trust.keys : nullptr);
  if (loaded.load.ok()) loaded.image = std::make_unique<StationImage>(*loaded.load.job, jobFile);
  return loaded;
}

}  // namespace tessaline::station

namespace tessaline::station {

JobImage JobImageFromText(std::string_view documentText, const std::string& jobName,
                          const job::TrustedKeys* trust) {
  JobImage loaded;
  loaded.load = job::Parse(documentText, trust);
  if (loaded.load.ok()) loaded.image = std::make_unique<StationImage>(*loaded.load.job, jobName);
  return loaded;
}

}  // namespace tessaline::station
