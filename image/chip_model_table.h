#pragma once
// The chip models the programmer can program, each with the one-byte device code that the download
// announces. The index in this table is the index of the model in the window's list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tessaline::image {

struct ChipModel {
  std::string_view modelName;
  std::uint8_t deviceCode = 0;
};

class ChipModelTable {
 public:
  static constexpr std::size_t kCount = 145;
  // The index that means "no model chosen". Index 0 is a model like any other.
  static constexpr int kNoModel = -1;

  static std::span<const ChipModel> Entries();
  // The model at `index`, nothing outside 0 to kCount - 1 (kNoModel included).
  static std::optional<ChipModel> At(int index);
  // The index of the model with exactly this name, upper or lower case alike.
  static std::optional<int> IndexOf(std::string_view modelName);
};

}  // namespace tessaline::image
