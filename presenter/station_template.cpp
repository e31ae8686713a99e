#include "presenter/station_template.h"

#include <array>
#include <cstdint>

namespace tessaline::presenter {
namespace {

using K = ControlKind;
constexpr int kRowTop = 92;
constexpr int kRowHeight = 12;

constexpr std::size_t kFixedControls = 16;
constexpr std::size_t kControlCount = kFixedControls + kStationSlotRows * 4;

// clang-format off
constexpr std::array<ControlTemplate, kControlCount> MakeControls() {
  constexpr std::uint8_t kPathEdit = kReadOnly | kBorder | kLargeText;
  std::array<ControlTemplate, kControlCount> c{{
      {kIdStatic, K::Text, MsgId::StationFileLabel, true, 16, 20, 36, 8, false, true, 0},
      {kIdStationFile, K::Edit, {}, true, 54, 15, 334, 18, true, false, kPathEdit},
      {kIdStationBrowse, K::PushButton, MsgId::BrowseButton, true, 392, 17, 46, 14, true, false, 0},
      {kIdStatic, K::Text, MsgId::LengthLabel, true, 16, 44, 36, 8, false, true, 0},
      {kIdStationLength, K::Text, {}, true, 54, 40, 130, 16, false, false, kLargeText},
      {kIdStatic, K::Text, MsgId::ChecksumLabel, true, 196, 44, 40, 8, false, true, 0},
      {kIdStationChecksum, K::Text, {}, true, 238, 40, 130, 16, false, false, kLargeText},
      {kIdStatic, K::Text, MsgId::ChipLabel, true, 16, 66, 36, 8, false, true, 0},
      {kIdStationChip, K::ComboBox, {}, true, 54, 63, 90, 150, true, false, 0},
      {kIdStationLock, K::PushButton, MsgId::StationLockButton, true, 342, 62, 96, 16, true, false,
       0},
      {kIdStatic, K::GroupBox, MsgId::StationImageFrame, true, 8, 4, 436, 80, false, false,
       kCentredCaption},
      {kIdStatic, K::GroupBox, MsgId::StationProgrammersFrame, true, 8, 84, 436, 210, false, false,
       kCentredCaption},
      {kIdStationCounters, K::Text, {}, true, 10, 298, 330, 16, false, true, kLargeText},
      {kIdStationExit, K::PushButton, MsgId::ExitButton, true, 392, 298, 50, 16, true, false, 0},
      {kIdStationLog, K::Text, {}, true, 10, 318, 434, 8, false, true, kNoPrefix},
      {kIdStationNotice, K::Text, {}, true, 10, 328, 434, 8, false, true, kNoPrefix},
  }};
  for (std::size_t slot = 0; slot < kStationSlotRows; ++slot) {
    const int y = kRowTop + static_cast<int>(slot) * kRowHeight;
    const std::size_t at = kFixedControls + slot * 4;
    c[at] = {SlotControlId(slot, SlotPart::Number), K::Text, {}, true, 14, y + 2, 14, 8, false,
             true, 0};
    c[at + 1] = {SlotControlId(slot, SlotPart::Programmer), K::Text, {}, true, 30, y + 2, 124, 8,
                 false, false, kNoPrefix};
    c[at + 2] = {SlotControlId(slot, SlotPart::Progress), K::ProgressBar, {}, true, 156, y + 1, 80,
                 9, false, false, kBorder};
    c[at + 3] = {SlotControlId(slot, SlotPart::State), K::Text, {}, true, 242, y + 2, 198, 8,
                 false, false, kNoPrefix};
  }
  return c;
}
// clang-format on

constexpr std::array<ControlTemplate, kControlCount> kControls = MakeControls();
constexpr DialogTemplate kStationWindow{
    103, MsgId::StationWindowTitle, 452, 342, "宋体", 9, kControls, {}};

}  // namespace

const DialogTemplate& StationWindowTemplate() { return kStationWindow; }

}  // namespace tessaline::presenter
