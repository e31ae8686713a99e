#pragma once
// The image a station loads into every unit: read once, before the first unit, and fixed for the
// run. It comes from a HEX file (with its bank siblings) and a chip model chosen by hand, or from
// a job (job/job_file.h), which fixes both. A change of the files on disk does not change what is
// sent; the station only notices it (a new Browse or a restart takes the new file).
//
// From a job, for every front end (the command line's download and station, the windows):
//
//   station::JobImage loaded = station::LoadJobImage(path, trustFile);
//   if (!loaded.image) { ... loaded.trust (a bad trust file: exit code 2) or loaded.load.problem,
//                        .detail: the front end's words; exit code 3 }
//   RunStation(backend, *loaded.image, ...);   // or protocol::RunSession with unitImage()
//
// The image then holds the job's bytes and model; every unit record made from it
// (RecordOfUnit) names the job (jobName(), jobSha256()) and the HEX file the job was made from.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "image/chip_model_table.h"
#include "image/image_set.h"
#include "job/job_file.h"
#include "job/job_keys.h"
#include "protocol/session.h"

namespace tessaline::station {

class StationImage {
 public:
  // Loads the set at `file` for `model`.
  StationImage(const std::filesystem::path& file, image::ChipModel model);
  // The image and the model of `job`, which job::Load read from `jobFile` and accepted.
  StationImage(const job::Job& job, const std::filesystem::path& jobFile);
  // The same for a job that job::Parse accepted from its text, named `jobName` (the plant's
  // released job: no file of it is watched).
  StationImage(const job::Job& job, const std::string& jobName);
  StationImage(const StationImage&) = delete;
  StationImage& operator=(const StationImage&) = delete;

  bool empty() const { return set_.ready() && length() == 0; }
  // From a HEX file: the set's load (its files, warnings and fault). From a job: no files, the
  // job's length and CRC.
  const image::ImageSetResult& loadResult() const { return set_.lastResult(); }

  // The file the station was given: the HEX file, or the job file.
  const std::filesystem::path& file() const { return file_; }
  const image::ChipModel& model() const { return model_; }
  std::uint32_t length() const { return set_.image().length; }
  std::uint16_t crc16() const { return loadResult().checksum; }
  // What every unit receives.
  protocol::SessionImage unitImage() const;

  // The job's part: whether the image came from a job, the job file's name (without its folder,
  // UTF-8) and its content hash; both "" without a job.
  bool fromJob() const { return !jobName_.empty(); }
  const std::string& jobName() const { return jobName_; }
  const std::string& jobSha256() const { return jobSha256_; }
  // What a unit record calls the image's file (UTF-8): the HEX file as given; from a job, the
  // name of the HEX file the job was made from (as the job keeps it).
  const std::string& recordFile() const { return recordFile_; }

  // A file it was read from (a file of the set, the sibling whose absence ended it, or the job
  // file) is not as it was when loaded: written, replaced, removed or, for the sibling, created.
  bool ChangedOnDisk() const;

 private:
  struct Stamp {
    std::filesystem::path path;
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  static Stamp StampOf(const std::filesystem::path& path);

  std::filesystem::path file_;
  image::ChipModel model_;
  image::ImageSet set_;  // loaded from the HEX file, or filled from the job
  std::string jobName_;
  std::string jobSha256_;
  std::string recordFile_;
  std::vector<Stamp> stamps_;
};

// A job file loaded for the station: `image` when job::Load accepted it, else nullptr and `trust`
// or `load` says why (its problem, detail and OS error, for the front end's words). The one step
// from a job file to what the units receive. With a trust file (--trust KEYS.pem, the station
// window's setting; empty: none) it is read first, and the job is taken only when one of its
// keys signed it: a trust file that cannot be used is no job checked (trust.failure() is
// Failure::Usage), a job refused is an image refused (load.failure() is Failure::Image).
struct JobImage {
  job::TrustFileResult trust;
  job::LoadResult load;
  std::unique_ptr<StationImage> image;
  Failure failure() const { return !trust.ok() ? trust.failure() : load.failure(); }
};
JobImage LoadJobImage(const std::filesystem::path& jobFile,
                      const std::filesystem::path& trustFile = {});
// The same from a job's text (as the plant's database keeps it), checked exactly as a job file
// is (job::Parse, the one reading a job file also goes through, against the keys of the trust
// file that was read: nullptr, none), named `jobName` in the records.
JobImage JobImageFromText(std::string_view documentText, const std::string& jobName,
                          const job::TrustedKeys* trust = nullptr);

}  // namespace tessaline::station
