/*
 * Checks the chip model table in both directions, from index to name and device code and from name
 * back to index, with the index as the link between the two lookups.
 */
#include "image/chip_model_table.h"

#include <gtest/gtest.h>

namespace tessaline::image {
namespace {

TEST(ChipModelTable, LookupByIndex) {
  struct Case {
    int index;
    std::string_view name;
    std::uint8_t code;
  };
  const Case cases[] = {
      {0, "C8051F000", 0x00},                              // a real code, not "no choice"
      {1, "C8051F001", 0x02},     {6, "C8051F010", 0x01},  // neighbours need not be in order
      {104, "C8051F520IM", 0x8B}, {122, "C8051F920", 0xB1},
      {123, "C8051F921", 0xB2},  // the highest code
      {144, "T616-GQ", 0xA6},
  };
  for (const Case& c : cases) {
    const auto model = ChipModelTable::At(c.index);
    ASSERT_TRUE(model) << c.index;
    EXPECT_EQ(model->modelName, c.name);
    EXPECT_EQ(model->deviceCode, c.code);
  }
  EXPECT_EQ(ChipModelTable::Entries().size(), 145u);
  // The last entry is 144, so 145 is the first index past the end. Each of these must give an
  // empty result.
  for (const int outside : {ChipModelTable::kNoModel, 145, -2}) {
    EXPECT_FALSE(ChipModelTable::At(outside)) << outside;
  }
}

TEST(ChipModelTable, LookupByNameIsExactButIgnoresCase) {
  struct Case {
    std::string_view name;
    std::optional<int> index;
  };
  // A shortened name, a trailing blank, an extra digit and an empty name must find nothing.
  const Case cases[] = {
      {"C8051F000", 0}, {"c8051f000", 0},   {"t616-gq", 144},     {"C8051F531it", 113},
      {"C8051F00", {}}, {"C8051F000 ", {}}, {"C8051F5310IT", {}}, {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChipModelTable::IndexOf(c.name), c.index) << c.name;
  // Every name finds its own entry.
  for (std::size_t i = 0; i < ChipModelTable::kCount; ++i) {
    // A name listed twice would fail here, since one lookup cannot return both indexes.
    EXPECT_EQ(ChipModelTable::IndexOf(ChipModelTable::Entries()[i].modelName), static_cast<int>(i));
  }
}

}  // namespace
}  // namespace tessaline::image
