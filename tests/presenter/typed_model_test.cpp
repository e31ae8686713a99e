// A chip model typed into the model field rather than chosen from its list: the main window and
// the production station's window read the same texts the same way.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "image/chip_model_table.h"
#include "presenter/station_template.h"
#include "presenter/window_template.h"
#include "tests/hex_fixture.h"
#include "tests/presenter/fake_view.h"
#include "tests/presenter/presenter_rig.h"
#include "tests/presenter/station_rig.h"

namespace tessaline::presenter {
namespace {

struct TypedCase {
  const char* name;
  std::u16string typed;
  const char* model;  // the model it names, or null
};

const TypedCase kTypedCases[] = {
    {"as the list spells it", u"C8051F320", "C8051F320"},
    {"lower case", u"c8051f320", "C8051F320"},
    {"blanks around it", u" \t C8051F330 \t", "C8051F330"},
    {"a space inside", u"C8051 F320", nullptr},
    {"a tab inside", u"C8051F3\t20", nullptr},
    {"a no-break space after it", u"C8051F320\u00A0", nullptr},
    // U+0143: its low byte is 'C'.
    {"a non-ASCII letter", u"\u01438051F320", nullptr},
    {"full-width digits", u"C8051F32\uFF10", nullptr},
    {"all full-width", u"\uFF23\uFF18\uFF10\uFF15\uFF11\uFF26\uFF13\uFF12\uFF10", nullptr},
    {"blanks only", u" \t ", nullptr},
    {"part of a name", u"C8051F32", nullptr},
};

std::optional<int> Expected(const TypedCase& c) {
  if (c.model == nullptr) return std::nullopt;
  return image::ChipModelTable::IndexOf(c.model);
}

TEST(TypedModel, TheMainWindowSelectsTheModelATextNames) {
  for (const TypedCase& c : kTypedCases) {
    SCOPED_TRACE(c.name);
    testing::PresenterRig rig;
    rig.view.ChooseItem(kIdChipModel, 5);  // a model chosen before is not kept by a wrong text
    rig.view.Type(kIdChipModel, c.typed);
    rig.view.LeaveField(kIdChipModel);
    EXPECT_EQ(rig.view.GetSelection(kIdChipModel), Expected(c).value_or(-1));
    if (!Expected(c)) {
      EXPECT_EQ(rig.view.GetText(kIdChipModel), c.typed) << "left to correct";
    }
  }
}

TEST(TypedModel, TheStationLocksOnlyTheModelATextNames) {
  for (const TypedCase& c : kTypedCases) {
    SCOPED_TRACE(c.name);
    testing::StationRig rig;
    rig.Browse(testing::WriteBankSet(rig.dir, "fw", 700));
    rig.ChooseChip("C8051F410");  // a model chosen before is not kept by a wrong text
    rig.view.Type(kIdStationChip, c.typed);
    ASSERT_TRUE(rig.view.Click(kIdStationLock));
    EXPECT_EQ(rig.p().locked(), Expected(c).has_value());
    if (Expected(c)) {
      EXPECT_EQ(rig.view.GetSelection(kIdStationChip), *Expected(c));
    }
  }
}

}  // namespace
}  // namespace tessaline::presenter
