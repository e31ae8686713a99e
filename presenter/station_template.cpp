#include "presenter/station_template.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tessaline::presenter {
namespace {

using K = ControlKind;

constexpr std::size_t kFixedControls = 32;
constexpr std::size_t kControlCount = kFixedControls + kStationSlotRows * kSlotParts;

// The positions are StationLayout's; the template gives the controls, their order (the tab order,
// and on Windows the stacking: a slot's tile comes after the texts that lie on it) and styles.
// clang-format off
constexpr std::array<ControlTemplate, kControlCount> MakeControls() {
  std::array<ControlTemplate, kControlCount> c{{
      {kIdStationFileLabel, K::Text, MsgId::StationFileLabel, true, 0, 0, 0, 0, false, true, 0},
      {kIdStationFile, K::Edit, {}, true, 0, 0, 0, 0, true, false, kReadOnly | kBorder},
      {kIdStationBrowse, K::PushButton, MsgId::StationBrowseButton, true, 0, 0, 0, 0, true, false,
       0},
      {kIdStationLengthLabel, K::Text, MsgId::LengthLabel, true, 0, 0, 0, 0, false, true, 0},
      {kIdStationLength, K::Text, {}, true, 0, 0, 0, 0, false, false, kNoPrefix},
      {kIdStationChecksumLabel, K::Text, MsgId::ChecksumLabel, true, 0, 0, 0, 0, false, true, 0},
      {kIdStationChecksum, K::Text, {}, true, 0, 0, 0, 0, false, false, kNoPrefix},
      // Its mnemonic takes the focus to the chip list, the next control that takes it.
      {kIdStationChipLabel, K::Text, MsgId::StationChipLabel, true, 0, 0, 0, 0, false, true, 0},
      {kIdStationChip, K::ComboBox, {}, true, 0, 0, 0, 0, true, false, 0},
      // Who makes the units: a scanner types into each and ends with Enter, which goes on to the
      // next.
      {kIdStationOperatorLabel, K::Text, MsgId::StationOperatorLabel, true, 0, 0, 0, 0, false,
       true, 0},
      {kIdStationOperator, K::Edit, {}, true, 0, 0, 0, 0, true, false, kBorder},
      {kIdStationWorkOrderLabel, K::Text, MsgId::StationWorkOrderLabel, true, 0, 0, 0, 0, false,
       true, 0},
      {kIdStationWorkOrder, K::Edit, {}, true, 0, 0, 0, 0, true, false, kBorder},
      {kIdStationLotLabel, K::Text, MsgId::StationLotLabel, true, 0, 0, 0, 0, false, true, 0},
      {kIdStationLot, K::Edit, {}, true, 0, 0, 0, 0, true, false, kBorder},
      {kIdStationLock, K::PushButton, MsgId::StationLockButton, true, 0, 0, 0, 0, true, false, 0},
      {kIdStationImageFrame, K::GroupBox, MsgId::StationImageFrame, true, 0, 0, 0, 0, false, false,
       kCentredCaption},
      {kIdStationRecordsLabel, K::Text, MsgId::StationRecordsLabel, true, 0, 0, 0, 0, false, true,
       0},
      {kIdStationRecords, K::Edit, {}, true, 0, 0, 0, 0, true, false, kBorder},
      {kIdStationPasswordLabel, K::Text, MsgId::StationPasswordLabel, true, 0, 0, 0, 0, false,
       true, 0},
      {kIdStationPassword, K::Edit, {}, true, 0, 0, 0, 0, true, false, kBorder | kPassword},
      {kIdStationProductLabel, K::Text, MsgId::StationProductLabel, true, 0, 0, 0, 0, false, true,
       0},
      {kIdStationProduct, K::Edit, {}, true, 0, 0, 0, 0, true, false, kBorder},
      {kIdStationSettings, K::PushButton, MsgId::StationSettingsButton, true, 0, 0, 0, 0, true,
       false, 0},
      {kIdStationPin, K::PushButton, MsgId::StationPinButton, true, 0, 0, 0, 0, true, false, 0},
      {kIdStationCounters, K::Text, {}, true, 0, 0, 0, 0, false, true, kNoPrefix},
      {kIdStationSound, K::CheckBox, MsgId::StationSoundCheck, true, 0, 0, 0, 0, true, true, 0},
      {kIdStationExit, K::PushButton, MsgId::StationExitButton, true, 0, 0, 0, 0, true, false, 0},
      {kIdStationLog, K::Text, {}, true, 0, 0, 0, 0, false, true, kNoPrefix},
      {kIdStationNotice, K::Text, {}, true, 0, 0, 0, 0, false, true, kNoPrefix},
      {kIdStationRecordsStatus, K::Text, {}, true, 0, 0, 0, 0, false, true, kNoPrefix},
      {kIdStationWaiting, K::Text, {}, true, 0, 0, 0, 0, false, true, kNoPrefix},
  }};
  for (std::size_t slot = 0; slot < kStationSlotRows; ++slot) {
    const std::size_t at = kFixedControls + slot * kSlotParts;
    const auto part = [&](SlotPart p, ControlKind kind, std::uint8_t flags) {
      c[at + static_cast<std::size_t>(p)] = {SlotControlId(slot, p), kind, {}, true, 0, 0, 0, 0,
                                             false, p == SlotPart::Number, flags};
    };
    part(SlotPart::Number, K::Text, kNoPrefix);
    part(SlotPart::Programmer, K::Text, kNoPrefix);
    part(SlotPart::Path, K::Text, kNoPrefix);
    part(SlotPart::Progress, K::ProgressBar, 0);
    part(SlotPart::State, K::Text, kNoPrefix);
    part(SlotPart::Tile, K::Panel, 0);
  }
  return c;
}
// clang-format on

constexpr std::array<ControlTemplate, kControlCount> kControls = MakeControls();
constexpr DialogTemplate kStationWindow{
    103, MsgId::StationWindowTitle, 640, 440, "宋体", 9, kControls, {}, &StationLayout};

// Per mille of `total`, within [low, high].
constexpr int Share(int total, int perMille, int low, int high) {
  return std::clamp(total * perMille / 1000, low, std::max(low, high));
}

}  // namespace

const DialogTemplate& StationWindowTemplate() { return kStationWindow; }

Placement StationLayout(int width, int height, int normalPx) {
  const int n = std::max(normalPx, 8);
  Placement p;
  p.minWidth = 70 * n;
  p.minHeight = 45 * n;
  const int W = std::max(width, p.minWidth);
  const int H = std::max(height, p.minHeight);
  const int margin = std::max(6, n / 2);
  const int gap = std::max(4, n / 3);
  // The image's facts and the buttons in large type, the counters in the largest: both grow with
  // the window.
  const int large = Share(H, 34, n * 13 / 10, n * 26 / 10);
  const int counters = Share(H, 68, n * 16 / 10, n * 5);
  const auto place = [&](int id, PixelRect r, FontRole font) {
    p.controls.push_back({id, r, font});
  };

  // --- The image: the file, then its length, checksum, the chip and the lock ---------------------
  const int row = large * 3 / 2 + 4;  // a line of large type in an edit or on a button
  const int label = 6 * n;
  const int labelH = n * 3 / 2;
  const int frameTop = margin;
  const int y1 = frameTop + n + gap;  // below the frame's caption
  const int y2 = y1 + row + gap;
  const int y3 = y2 + row + gap;  // who makes the units
  const int frameH = y3 + row + gap - frameTop;
  const int left = margin + gap + 2, right = W - margin - gap - 2;
  place(kIdStationImageFrame, {margin, frameTop, W - 2 * margin, frameH}, FontRole::Normal);
  const int browseW = 5 * large;
  place(kIdStationFileLabel, {left, y1 + (row - labelH) / 2, label, labelH}, FontRole::Normal);
  place(kIdStationFile, {left + label, y1, right - browseW - gap - left - label, row},
        FontRole::Large);
  place(kIdStationBrowse, {right - browseW, y1, browseW, row}, FontRole::Large);
  const int chipW = 7 * large;
  const int lockW = 8 * large;
  const int valueW = std::max(0, (right - left - 3 * label - chipW - lockW - 3 * gap) / 2);
  int x = left;
  const auto labelled = [&](int labelId, int id, int w, FontRole font) {
    place(labelId, {x, y2 + (row - labelH) / 2, label, labelH}, FontRole::Normal);
    place(id, {x + label, y2, w, row}, font);
    x += label + w + gap;
  };
  labelled(kIdStationLengthLabel, kIdStationLength, valueW, FontRole::Large);
  labelled(kIdStationChecksumLabel, kIdStationChecksum, valueW, FontRole::Large);
  labelled(kIdStationChipLabel, kIdStationChip, chipW, FontRole::Large);
  place(kIdStationLock, {right - lockW, y2, lockW, row}, FontRole::Large);
  const int madeByW = std::max(0, (right - left - 3 * label - 2 * gap) / 3);
  x = left;
  const auto madeBy = [&](int labelId, int id) {
    place(labelId, {x, y3 + (row - labelH) / 2, label, labelH}, FontRole::Normal);
    place(id, {x + label, y3, madeByW, row}, FontRole::Large);
    x += label + madeByW + gap;
  };
  madeBy(kIdStationOperatorLabel, kIdStationOperator);
  madeBy(kIdStationWorkOrderLabel, kIdStationWorkOrder);
  madeBy(kIdStationLotLabel, kIdStationLot);

  // --- The foot: the counters, the sound, Exit; the plant records' settings and their status; the
  // log and the notice below. A line of normal type is a third
  // above the type. ------------------
  const int lineH = n * 4 / 3 + 1;
  const int noticeY = H - margin - lineH;
  const int logY = noticeY - lineH;
  const int statusY = logY - lineH;
  const int editH = n * 7 / 4 + 1;
  const int settingsY = statusY - editH;
  const int recordsY = settingsY - editH - 2;
  const int countersH = counters * 13 / 10 + 2;
  const int countersY = recordsY - gap - countersH;
  const int exitW = 5 * large;
  const int soundW = 10 * large;
  const int buttonY = countersY + (countersH - row) / 2;
  place(kIdStationExit, {W - margin - exitW, buttonY, exitW, row}, FontRole::Large);
  const int soundX = W - margin - exitW - 2 * gap - soundW;
  place(kIdStationSound, {soundX, buttonY, soundW, row}, FontRole::Large);
  place(kIdStationCounters, {margin, countersY, soundX - gap - margin, countersH},
        FontRole::Counters);
  const int recordsLabelW = 8 * n;
  const int passwordLabelW = 6 * n;
  const int passwordW = 12 * n;
  const int passwordX = W - margin - passwordW;
  const int passwordLabelX = passwordX - gap - passwordLabelW;
  const int recordsX = margin + recordsLabelW;
  const int labelY = recordsY + (editH - lineH) / 2;
  place(kIdStationRecordsLabel, {margin, labelY, recordsLabelW, lineH}, FontRole::Normal);
  place(kIdStationRecords, {recordsX, recordsY, passwordLabelX - 2 * gap - recordsX, editH},
        FontRole::Normal);
  place(kIdStationPasswordLabel, {passwordLabelX, labelY, passwordLabelW, lineH}, FontRole::Normal);
  place(kIdStationPassword, {passwordX, recordsY, passwordW, editH}, FontRole::Normal);
  // The product, and the buttons of the settings and of the supervisor's PIN.
  const int productW = 16 * n;
  const int settingsW = 11 * n;
  const int settingsLabelY = settingsY + (editH - lineH) / 2;
  place(kIdStationProductLabel, {margin, settingsLabelY, recordsLabelW, lineH}, FontRole::Normal);
  place(kIdStationProduct, {recordsX, settingsY, productW, editH}, FontRole::Normal);
  place(kIdStationPin, {W - margin - settingsW, settingsY, settingsW, editH}, FontRole::Normal);
  place(kIdStationSettings, {W - margin - 2 * settingsW - gap, settingsY, settingsW, editH},
        FontRole::Normal);
  // The records' status and the programmers without a slot share a line.
  const int statusW = (W - 2 * margin - gap) / 2;
  place(kIdStationRecordsStatus, {margin, statusY, statusW, lineH}, FontRole::Normal);
  place(kIdStationWaiting, {margin + statusW + gap, statusY, W - 2 * margin - gap - statusW, lineH},
        FontRole::Normal);
  place(kIdStationLog, {margin, logY, W - 2 * margin, lineH}, FontRole::Normal);
  place(kIdStationNotice, {margin, noticeY, W - 2 * margin, lineH}, FontRole::Normal);

  // --- The tiles: the grid that gives their text the largest type --------------------------------
  const int top = frameTop + frameH + gap;
  const int areaW = W - 2 * margin;
  const int areaH = std::max(0, countersY - gap - top);
  const int pathH = n * 13 / 10;
  struct Grid {
    int columns, rows, tileW, tileH, slotPx;
  };
  Grid best{};
  for (const int columns : {2, 4, 8}) {
    const int rows = static_cast<int>(kStationSlotRows) / columns;
    Grid g{columns, rows, (areaW - (columns - 1) * gap) / columns,
           (areaH - (rows - 1) * gap) / rows, 0};
    // A tile holds its number and serial on one line, the path, two lines of state and the bar:
    // 4.2 lines of its type; a line holds twelve characters of it.
    g.slotPx = std::min({(g.tileH - 2 * gap - pathH) * 10 / 42, g.tileW / 12, 3 * n});
    if (g.slotPx > best.slotPx) best = g;
  }
  const int s = std::max(best.slotPx, n);
  for (std::size_t slot = 0; slot < kStationSlotRows; ++slot) {
    const int column = static_cast<int>(slot) % best.columns;
    const int line = static_cast<int>(slot) / best.columns;
    const PixelRect t{margin + column * (best.tileW + gap), top + line * (best.tileH + gap),
                      best.tileW, best.tileH};
    const int x0 = t.x + gap, w0 = t.w - 2 * gap;
    const int firstH = s * 13 / 10;
    const int numberW = s * 2;
    const int barH = std::max(6, s * 4 / 10);
    const int barY = t.y + t.h - gap - barH;
    const int stateY = t.y + gap + firstH + pathH;
    place(SlotControlId(slot, SlotPart::Number), {x0, t.y + gap, numberW, firstH}, FontRole::Slot);
    place(SlotControlId(slot, SlotPart::Programmer),
          {x0 + numberW, t.y + gap, w0 - numberW, firstH}, FontRole::Slot);
    place(SlotControlId(slot, SlotPart::Path), {x0, t.y + gap + firstH, w0, pathH},
          FontRole::Normal);
    place(SlotControlId(slot, SlotPart::State), {x0, stateY, w0, std::max(0, barY - 2 - stateY)},
          FontRole::Slot);
    place(SlotControlId(slot, SlotPart::Progress), {x0, barY, w0, barH}, FontRole::Normal);
    place(SlotControlId(slot, SlotPart::Tile), t, FontRole::Normal);
  }

  p.fontPx = {n, large, s, counters};
  return p;
}

}  // namespace tessaline::presenter
