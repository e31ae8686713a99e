#pragma once
// The image a station loads into every unit: the image set read once, before the first unit,
// and fixed for the run. A change of the files on disk does not change what is sent; the station
// only notices it (a new Browse or a restart takes the new file).

#include <filesystem>
#include <vector>

#include "core/failure.h"
#include "image/chip_model_table.h"
#include "image/image_set.h"
#include "protocol/session.h"

namespace tessaline::station {

class StationImage {
 public:
  // Loads the set at `file` for `model`.
  StationImage(const std::filesystem::path& file, image::ChipModel model);
  StationImage(const StationImage&) = delete;
  StationImage& operator=(const StationImage&) = delete;

  bool empty() const { return set_.ready() && length() == 0; }
  const image::ImageSetResult& loadResult() const { return set_.lastResult(); }

  const std::filesystem::path& file() const { return set_.path(); }
  const image::ImageSet& set() const { return set_; }
  const image::ChipModel& model() const { return model_; }
  std::uint32_t length() const { return set_.image().length; }
  std::uint16_t crc16() const { return set_.lastResult().checksum; }
  // What every unit receives.
  protocol::SessionImage unitImage() const;

  // A file of the set (one that was read, or the sibling whose absence ended it) is not as it was
  // when loaded: written, replaced, removed or, for the sibling, created.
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

  image::ChipModel model_;
  image::ImageSet set_;
  std::vector<Stamp> stamps_;
};

}  // namespace tessaline::station
