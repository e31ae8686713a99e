#include "presenter/station_template.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "presenter/station_presenter.h"

namespace tessaline::presenter {
namespace {

using K = ControlKind;

constexpr std::size_t kFixedControls = 31;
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
      {kIdStationCounters, K::Text, {}, true, 0, 0, 0, 0, false, true, kNoPrefix},
      {kIdStationFailedBy, K::Text, {}, true, 0, 0, 0, 0, false, true, kNoPrefix},
      {kIdStationSound, K::CheckBox, MsgId::StationSoundCheck, true, 0, 0, 0, 0, true, true, 0},
      {kIdStationExit, K::PushButton, MsgId::StationExitButton, true, 0, 0, 0, 0, true, false, 0},
      {kIdStationLog, K::Text, {}, true, 0, 0, 0, 0, false, true, kNoPrefix | kPathText},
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
// The supervisor's items beside the About box, in the context menu (and the system menu).
constexpr MenuItem kStationMenu[] = {{kIdmStationSettings, MsgId::StationSettingsItem},
                                     {kIdmStationTrust, MsgId::StationTrustItem},
                                     {kIdmStationPin, MsgId::StationPinItem}};
constexpr DialogTemplate kStationWindow{
    103, MsgId::StationWindowTitle, 640, 440, "宋体", 9, kControls, kStationMenu, &StationLayout};

}  // namespace

const DialogTemplate& StationWindowTemplate() { return kStationWindow; }

namespace {

// The type of one layout: pixel sizes (em) and line heights of each role.
struct Type {
  std::array<int, static_cast<std::size_t>(FontRole::kCount)> px{};
  std::array<int, static_cast<std::size_t>(FontRole::kCount)> line{};
  int Px(FontRole role) const { return px[static_cast<std::size_t>(role)]; }
  int Line(FontRole role) const { return line[static_cast<std::size_t>(role)]; }
};

Type TypeAt(const TypeMeasure& measure, int share) {
  const int normal = std::max(measure.NormalPx(), 8);
  const auto at = [&](int goal, FontRole role) {
    const int px = PxForReadingHeight(measure, std::max(4, goal * share / 1000), IsBold(role));
    // Nothing smaller than the window's own font.
    return std::max(px, normal);
  };
  const StationTypeGoals& goals = kStationTypeGoals;
  Type type;
  type.px = {normal, at(goals.large, FontRole::Large), at(goals.slot, FontRole::Slot),
             at(goals.counters, FontRole::Counters), at(goals.notice, FontRole::Notice)};
  for (std::size_t role = 0; role < type.px.size(); ++role) {
    type.line[role] = measure.LineHeight(type.px[role], IsBold(static_cast<FontRole>(role)));
  }
  return type;
}

// A caption as drawn: its mnemonic's ampersand is not.
std::u16string Caption(const Catalogue& texts, MsgId id) {
  std::u16string text(texts(id));
  std::erase(text, u'&');
  return text;
}

// The controls of the layout at one type, or false when the tiles cannot hold their text at it
// in `width` x `height`. `roomy`: the records' settings get the room to show what they hold, on
// the image's second line (the sound and Exit beside the counters, when they have room there)
// or on a line of their own; else they take what the second line leaves.
bool Place(int W, int H, const TypeMeasure& measure, const Type& type, bool roomy, Placement& p) {
  p.controls.clear();
  const Catalogue texts(measure.language());
  const int n = type.Px(FontRole::Normal);
  const int margin = std::max(4, n / 3);
  const int gap = std::max(3, n / 4);
  const auto width = [&](std::u16string_view text, FontRole role) {
    return measure.TextWidth(text, type.Px(role), IsBold(role));
  };
  const auto captionWidth = [&](MsgId id, FontRole role) {
    return width(Caption(texts, id), role);
  };
  const auto place = [&](int id, PixelRect r, FontRole font) {
    p.controls.push_back({id, r, font});
  };
  // An edit or a button holds a line of its type inside its frame.
  const int rowLarge = type.Line(FontRole::Large) + 6;
  const int rowNormal = type.Line(FontRole::Normal) + 6;
  const int buttonPad = 2 * n;
  const int inner = W - 2 * margin - 4 * gap;

  const int soundW =
      captionWidth(MsgId::StationSoundCheck, FontRole::Large) + 2 * type.Px(FontRole::Large);
  const int exitW = captionWidth(MsgId::StationExitButton, FontRole::Large) + buttonPad;
  const int buttonsW = soundW + 2 * gap + exitW;
  bool buttonsInFrame = false;
  bool recordsPlaced = false;
  bool countersFit = true;
  bool logInFrame = false;

  // The failures by class beside the counters: three classes, as many as a bad batch shows, must
  // stay whole there, on as many lines with the sound and Exit beside them as without.
  const int noticePx = type.Px(FontRole::Notice);
  const std::u16string sample =
      texts.Format(MsgId::StationCounters, {std::u16string(u"8888"), std::u16string(u"888")});
  const int countersW = width(sample, FontRole::Counters) + gap;
  std::u16string classes;
  for (const MsgId id : {MsgId::StationClassNoAnswer, MsgId::StationClassUnplugged,
                         MsgId::StationClassCommunication}) {
    if (!classes.empty()) classes += texts(MsgId::StationListSeparator);
    classes +=
        texts.Format(MsgId::StationClassCount, {std::u16string(texts(id)), std::u16string(u"88")});
  }
  const auto linesOf = [&](int w) { return measure.WrappedLines(classes, w, noticePx, true); };
  const int besideX = margin + countersW + 2 * gap;
  const int besideAlone = W - margin - besideX;
  const int besideButtons = W - margin - buttonsW - 2 * gap - besideX;
  const bool footTakesButtons = besideButtons >= 12 * noticePx && linesOf(besideButtons) <= 2 &&
                                linesOf(besideButtons) == linesOf(besideAlone);

  // --- The image: the file and the records' settings, then the length, checksum, chip, lock, the
  // sound and Exit
  // -----------------------------------------------------------------------------------
  const int frameTop = margin;
  const int captionH = type.Line(FontRole::Normal);
  const int left = margin + 2 * gap;
  const int right = W - margin - 2 * gap;
  const int fileLabelW = captionWidth(MsgId::StationFileLabel, FontRole::Normal) + gap;
  const int browseW = captionWidth(MsgId::StationBrowseButton, FontRole::Large) + buttonPad;
  const int recordsLabelW = captionWidth(MsgId::StationRecordsLabel, FontRole::Normal) + gap;
  const int passwordLabelW = captionWidth(MsgId::StationPasswordLabel, FontRole::Normal) + gap;
  const int passwordW = 6 * n;
  const int minFlex = 10 * n;
  const int productLabelW = captionWidth(MsgId::StationProductLabel, FontRole::Normal) + gap;
  // A product's name of a dozen characters, and a data source's name or the start of a
  // connection string, seen whole: beside the image's facts only with that much room.
  const int productW = roomy ? 9 * n : 5 * n;
  const int recordsMinW = roomy ? 18 * n : 4 * n;
  const int recordsFixed =
      recordsLabelW + passwordLabelW + passwordW + productLabelW + productW + 5 * gap;
  const int fileFixed = fileLabelW + browseW + gap;
  int y = frameTop + captionH;
  const int row1 = y;
  const auto labelAt = [&](int id, int x, int rowY, int rowH, int w) {
    const int h = type.Line(FontRole::Normal);
    place(id, {x, rowY + (rowH - h) / 2, w, h}, FontRole::Normal);
  };
  const auto records = [&](int x, int rowY, int rowH, int w) {
    labelAt(kIdStationRecordsLabel, x, rowY, rowH, recordsLabelW);
    const int editW = std::max(1, w - recordsFixed);
    const int editY = rowY + (rowH - rowNormal) / 2;
    place(kIdStationRecords, {x + recordsLabelW, editY, editW, rowNormal}, FontRole::Normal);
    const int pwLabelX = x + recordsLabelW + editW + 2 * gap;
    labelAt(kIdStationPasswordLabel, pwLabelX, rowY, rowH, passwordLabelW);
    place(kIdStationPassword, {pwLabelX + passwordLabelW, editY, passwordW, rowNormal},
          FontRole::Normal);
    const int productLabelX = pwLabelX + passwordLabelW + passwordW + 2 * gap;
    labelAt(kIdStationProductLabel, productLabelX, rowY, rowH, productLabelW);
    place(kIdStationProduct, {productLabelX + productLabelW, editY, productW, rowNormal},
          FontRole::Normal);
  };
  // Who makes the units, in large type: three labelled fields from `x`, `w` wide.
  const struct {
    int labelId;
    MsgId label;
    int id;
  } madeBy[] = {{kIdStationOperatorLabel, MsgId::StationOperatorLabel, kIdStationOperator},
                {kIdStationWorkOrderLabel, MsgId::StationWorkOrderLabel, kIdStationWorkOrder},
                {kIdStationLotLabel, MsgId::StationLotLabel, kIdStationLot}};
  int madeByLabelsW = 0;
  for (const auto& f : madeBy) madeByLabelsW += captionWidth(f.label, FontRole::Normal) + gap;
  // Each field shows a work order's number whole (a dozen characters) at least.
  const int madeByMin = madeByLabelsW + 3 * 7 * type.Px(FontRole::Large) + 4 * gap;
  const auto placeMadeBy = [&](int x, int rowY, int w) {
    const int fieldW = std::max(1, (w - madeByLabelsW - 4 * gap) / 3);
    for (const auto& f : madeBy) {
      const int labelW = captionWidth(f.label, FontRole::Normal) + gap;
      labelAt(f.labelId, x, rowY, rowLarge, labelW);
      place(f.id, {x + labelW, rowY, fieldW, rowLarge}, FontRole::Large);
      x += labelW + fieldW + 2 * gap;
    }
  };
  // The second line: the length, checksum and chip, the lock, and what follows in the room left.
  const int lengthW = width(u"4194304  (0x400000)", FontRole::Large);
  const int checksumW = width(u"65535  (0xFFFF)", FontRole::Large);
  const int chipW = width(u"C8051F340", FontRole::Large) + 3 * type.Px(FontRole::Large);
  int lockW = 0;
  for (const MsgId id :
       {MsgId::StationLockButton, MsgId::StationUnlockButton, MsgId::StationStoppingButton}) {
    lockW = std::max(lockW, captionWidth(id, FontRole::Large) + buttonPad);
  }
  const int row2Rest = right - left - lockW - 2 * gap -
                       (captionWidth(MsgId::LengthLabel, FontRole::Normal) + lengthW +
                        captionWidth(MsgId::ChecksumLabel, FontRole::Normal) + checksumW +
                        captionWidth(MsgId::StationChipLabel, FontRole::Normal) + chipW + 9 * gap);
  const bool recordsWithButtons = row2Rest >= buttonsW + 2 * gap + recordsFixed + recordsMinW;
  const bool recordsRoomy = roomy && row2Rest >= recordsFixed + recordsMinW;
  // The sound and Exit at the file's line when the records take the second line's room, or else
  // beside the counters when the classes keep their lines there.
  const bool buttonsAtFile = recordsRoomy && !recordsWithButtons &&
                             inner - fileFixed - madeByMin - buttonsW - 4 * gap >= 2 * minFlex;

  // The file, and who makes the units beside it when both have room; the records' settings below.
  const int row1Buttons = buttonsAtFile ? buttonsW + 2 * gap : 0;
  const bool madeByBeside = inner - fileFixed - madeByMin - 2 * gap - row1Buttons >= 2 * minFlex;
  {
    const int flex = inner - fileFixed - (madeByBeside ? 2 * gap : 0) - row1Buttons;
    const int madeByW = madeByBeside ? std::max(madeByMin, flex * 5 / 10) : 0;
    const int fileW = std::max(1, flex - madeByW);
    labelAt(kIdStationFileLabel, left, row1, rowLarge, fileLabelW);
    place(kIdStationFile, {left + fileLabelW, row1, fileW, rowLarge}, FontRole::Large);
    const int browseX = left + fileLabelW + fileW + gap;
    place(kIdStationBrowse, {browseX, row1, browseW, rowLarge}, FontRole::Large);
    if (madeByBeside) {
      const int x = browseX + browseW + 2 * gap;
      placeMadeBy(x, row1, right - row1Buttons - x);
    }
    if (buttonsAtFile) {
      buttonsInFrame = true;
      place(kIdStationSound, {right - buttonsW, row1, soundW, rowLarge}, FontRole::Large);
      place(kIdStationExit, {right - exitW, row1, exitW, rowLarge}, FontRole::Large);
    }
  }
  y = row1 + rowLarge + gap;
  const int row2 = y;
  {
    const auto labelled = [&](int labelId, MsgId label, int id, int valueW, int x) {
      const int labelW = captionWidth(label, FontRole::Normal) + gap;
      labelAt(labelId, x, row2, rowLarge, labelW);
      place(id, {x + labelW, row2, valueW, rowLarge}, FontRole::Large);
      return x + labelW + valueW + 2 * gap;
    };
    int x = left;
    x = labelled(kIdStationLengthLabel, MsgId::LengthLabel, kIdStationLength, lengthW, x);
    x = labelled(kIdStationChecksumLabel, MsgId::ChecksumLabel, kIdStationChecksum, checksumW, x);
    x = labelled(kIdStationChipLabel, MsgId::StationChipLabel, kIdStationChip, chipW, x);
    place(kIdStationLock, {x, row2, lockW, rowLarge}, FontRole::Large);
    x += lockW + 2 * gap;
    // The records' settings after the lock when they have room there, with the sound and Exit
    // at the line's end, or beside the counters when the settings need their room too; else the
    // sound and Exit at the line's end when they fit there (the log's path between them, in the
    // type of the image's facts), or beside the counters.
    const int rest = right - x;
    bool buttonsHere = false;
    if (recordsWithButtons) {
      buttonsInFrame = buttonsHere = true;
      records(x, row2, rowLarge, rest - buttonsW - 2 * gap);
      recordsPlaced = true;
    } else if (recordsRoomy && (buttonsAtFile || footTakesButtons)) {
      records(x, row2, rowLarge, rest);
      recordsPlaced = true;
    } else if (rest >= buttonsW) {
      buttonsInFrame = buttonsHere = true;
      const int logW = rest - buttonsW - 2 * gap;
      if (logW >= 20 * n) {
        logInFrame = true;
        const int h = type.Line(FontRole::Large);
        place(kIdStationLog, {x, row2 + (rowLarge - h) / 2, logW, h}, FontRole::Large);
      }
    }
    if (buttonsHere) {
      place(kIdStationSound, {right - buttonsW, row2, soundW, rowLarge}, FontRole::Large);
      place(kIdStationExit, {right - exitW, row2, exitW, rowLarge}, FontRole::Large);
    }
  }
  y = row2 + rowLarge + 1;
  // A closed list may be drawn taller than its line (Windows sizes it by its font): what lies
  // below the line keeps clear of it.
  if (!madeByBeside || !recordsPlaced) y += gap;
  if (!madeByBeside) {
    placeMadeBy(left, y, right - left);
    y += rowLarge + 1;
  }
  if (!recordsPlaced) {
    records(left, y, rowNormal, right - left);
    y += rowNormal + gap;
  }
  place(kIdStationImageFrame, {margin, frameTop, W - 2 * margin, y - frameTop}, FontRole::Normal);
  const int top = y + gap;

  // --- The foot: the counters with the failures by class (and the programmers waiting) beside
  // them, the sound and Exit when the image's lines had no room; below, the records' status, the
  // log, the programmers waiting when not above, and the notice ----------------------------------
  const int noticeH = type.Line(FontRole::Notice);
  const int countersH = type.Line(FontRole::Counters);
  const int rowH = std::max({countersH, 2 * noticeH, buttonsInFrame ? 0 : rowLarge});
  const int buttonsX = buttonsInFrame ? W - margin : W - margin - buttonsW;
  const int besideW = buttonsX - (buttonsInFrame ? 0 : 2 * gap) - besideX;
  const bool beside = besideW >= 12 * noticePx && linesOf(besideW) <= 2;
  const bool waitingBeside = beside && linesOf(besideW) == 1;
  const int fullW = W - 2 * margin;
  const int classesLines = beside ? 0 : std::min(3, linesOf(fullW));

  int bottom = H - margin;
  {
    const int lineY = bottom - noticeH;
    std::vector<int> parts{kIdStationRecordsStatus};
    if (!logInFrame) parts.push_back(kIdStationLog);
    parts.push_back(kIdStationNotice);
    // The notice, the line most worth reading whole, takes twice the room of the others; the
    // log's path at least the room of its file's name (its folders shortened).
    const int count = static_cast<int>(parts.size());
    const int partW = (fullW - (count - 1) * gap) / (count + 1);
    const int logMin =
        logInFrame
            ? 0
            : width(texts.Format(MsgId::StationLog, {std::u16string(u"C:\\\u2026\\units.jsonl")}),
                    FontRole::Notice) +
                  gap;
    const int logW = std::max(partW, logMin);
    const int otherW = count == 3 ? std::max(1, (fullW - 2 * gap - logW) / 3) : partW;
    int x = margin;
    for (int i = 0; i < count; ++i) {
      const int id = parts[static_cast<std::size_t>(i)];
      const int w = i + 1 == count ? W - margin - x : id == kIdStationLog ? logW : otherW;
      place(id, {x, lineY, w, noticeH}, FontRole::Notice);
      x += w + gap;
    }
    bottom = lineY - gap;
  }
  if (!waitingBeside) {
    // The programmers waiting for a slot, at a glance: a whole line when not beside the counters.
    place(kIdStationWaiting, {margin, bottom - noticeH, fullW, noticeH}, FontRole::Notice);
    bottom -= noticeH + gap;
  }
  {
    const int rowY = bottom - rowH;
    if (!buttonsInFrame) {
      const int buttonY = rowY + (rowH - rowLarge) / 2;
      place(kIdStationSound, {buttonsX, buttonY, soundW, rowLarge}, FontRole::Large);
      place(kIdStationExit, {W - margin - exitW, buttonY, exitW, rowLarge}, FontRole::Large);
    }
    const int countersRight =
        beside ? margin + countersW : buttonsX - (buttonsInFrame ? 0 : 2 * gap);
    place(kIdStationCounters,
          {margin, rowY + (rowH - countersH) / 2, countersRight - margin, countersH},
          FontRole::Counters);
    // The counters whole on their line (four digits loaded, three failed), or a smaller type.
    countersFit = countersW <= countersRight - margin + gap;
    if (beside) {
      const int classesH = waitingBeside ? rowH / 2 : rowH;
      place(kIdStationFailedBy, {besideX, rowY, besideW, classesH}, FontRole::Notice);
      if (waitingBeside) {
        place(kIdStationWaiting, {besideX, rowY + classesH, besideW, rowH - classesH},
              FontRole::Notice);
      }
      bottom = rowY - gap;
    } else {
      // Too narrow beside the counters: lines of their own above them.
      const int classesH = classesLines * noticeH;
      place(kIdStationFailedBy, {margin, rowY - gap - classesH, fullW, classesH}, FontRole::Notice);
      bottom = rowY - 2 * gap - classesH;
    }
  }

  // --- The tiles: the grid whose tiles hold their serial on a line and their state on two -------
  const int areaW = W - 2 * margin;
  const int areaH = bottom - top;
  const int pad = std::max(2, gap / 2);
  // The states a tile commonly shows, as it shows them, the longest being a failure at a block or
  // a command, or a programmer that refused the connect. (Wordier ones, of a rarer class, wrap
  // into a third line, which the tile clips.)
  protocol::StepFailure atBlock;
  atBlock.step = protocol::SessionStep::Block;
  atBlock.block = 12;
  atBlock.blocks = 16;
  protocol::StepFailure atConnect;
  atConnect.step = protocol::SessionStep::Connect;
  protocol::StepFailure refused = atConnect;
  refused.lastOtherStatus = 0x55;
  const std::u16string states[] = {
      StationPresenter::TileFailure(texts, Failure::Timeout, atBlock),
      StationPresenter::TileFailure(texts, Failure::Timeout, atConnect),
      StationPresenter::TileFailure(texts, Failure::Timeout, refused),
      StationPresenter::TileFailure(texts, Failure::DeviceGone, atBlock),
      texts.Format(MsgId::StationLoadingBlock, {std::u16string(u"12"), std::u16string(u"16")}),
      std::u16string(texts(MsgId::StationPresent)),
      std::u16string(texts(MsgId::StationWaiting)),
  };
  const auto fitsAcross = [&](int px, int w) {
    return measure.TextWidth(u"16 SIM0000", px, true) <= w &&
           std::all_of(std::begin(states), std::end(states), [&](const std::u16string& state) {
             return measure.WrappedLines(state, w, px, true) <= 2;
           });
  };
  // The grid whose tiles hold their serial on a line and their state on two: the tiles' type as
  // the goals give it, or smaller when a tile is too narrow or too low for it; of the grids, the
  // one with the largest type (four across when they tie).
  int columns = 0, tileW = 0, tileH = 0, slotPx = type.Px(FontRole::Slot);
  int bestPx = 0;
  for (const int c : {4, 2, 8}) {
    const int rows = static_cast<int>(kStationSlotRows) / c;
    const int w = (areaW - (c - 1) * gap) / c;
    const int h = (areaH - (rows - 1) * gap) / rows;
    const auto holds = [&](int px) {
      const int bar = std::max(3, px / 9);
      return fitsAcross(px, w - 2 * pad) &&
             h >= 3 * measure.LineHeight(px, true) + bar + 2 * pad + 1;
    };
    int px = type.Px(FontRole::Slot);
    while (px > n && !holds(px)) --px;
    if (holds(px) && px > bestPx) {
      bestPx = px;
      columns = c;
      tileW = w;
      tileH = h;
      slotPx = px;
    }
  }
  const bool fits = columns != 0 && countersFit;
  const int lineS = measure.LineHeight(slotPx, true);
  const int barH = std::max(3, slotPx / 9);
  const int numberW = measure.TextWidth(u"16 ", slotPx, true);
  const int serialW = measure.TextWidth(u"SIM0000", slotPx, true);
  if (!fits) {
    columns = 4;
    tileW = std::max(4 * pad, (areaW - 3 * gap) / 4);
    tileH = std::max(2 * pad + barH + 4, (areaH - 3 * gap) / 4);
  }
  for (std::size_t slot = 0; slot < kStationSlotRows; ++slot) {
    const int column = static_cast<int>(slot) % columns;
    const int line = static_cast<int>(slot) / columns;
    const PixelRect t{margin + column * (tileW + gap), top + line * (tileH + gap), tileW, tileH};
    const int x0 = t.x + pad, w0 = t.w - 2 * pad;
    const int textH = std::max(1, std::min(lineS, (t.h - 2 * pad - 1 - barH) / 3));
    const int numberShown = std::min(numberW, w0 / 4);
    // The path in what the serial leaves of its line, at the window's own type.
    const int pathW = w0 - numberShown - serialW - gap;
    const bool pathShown = pathW >= 4 * n;
    const int programmerW = pathShown ? serialW : w0 - numberShown - 1;
    place(SlotControlId(slot, SlotPart::Number), {x0, t.y + pad, numberShown, textH},
          FontRole::Slot);
    place(SlotControlId(slot, SlotPart::Programmer),
          {x0 + numberShown, t.y + pad, std::max(1, programmerW), textH}, FontRole::Slot);
    const int pathH = std::min(textH, type.Line(FontRole::Normal));
    place(SlotControlId(slot, SlotPart::Path),
          pathShown ? PixelRect{x0 + w0 - pathW, t.y + pad + (textH - pathH) / 2, pathW, pathH}
                    : PixelRect{x0 + w0 - 1, t.y + pad, 1, 1},
          FontRole::Normal);
    place(SlotControlId(slot, SlotPart::State), {x0, t.y + pad + textH, w0, 2 * textH},
          FontRole::Slot);
    place(SlotControlId(slot, SlotPart::Progress), {x0, t.y + t.h - pad - barH, w0, barH},
          FontRole::Normal);
    place(SlotControlId(slot, SlotPart::Tile), t, FontRole::Normal);
  }
  p.fontPx = type.px;
  p.fontPx[static_cast<std::size_t>(FontRole::Slot)] = slotPx;
  return fits;
}

// The smallest client area: an 800 x 600 screen's, under a title bar and a task bar.
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 440;

int ShareThatFits(int width, int height, const TypeMeasure& type, Placement& p) {
  // The largest share of the goals at which the tiles hold their text; the type of every role
  // shrinks by it alike. The records' settings take their room where the tiles keep their type
  // with it.
  const auto slotPx = [](const Placement& placed) { return placed.FontPx(FontRole::Slot); };
  for (int share = 1000; share > 250; share -= 25) {
    const Type at = TypeAt(type, share);
    Placement roomy;
    const bool roomyFits = Place(width, height, type, at, true, roomy);
    const bool fits = Place(width, height, type, at, false, p);
    if (roomyFits && (!fits || slotPx(roomy) >= slotPx(p))) {
      p = std::move(roomy);
      return share;
    }
    if (fits) return share;
  }
  Place(width, height, type, TypeAt(type, 250), false, p);
  return 250;
}

}  // namespace

Placement StationLayout(int width, int height, const TypeMeasure& type) {
  Placement p;
  ShareThatFits(std::max(width, kMinWidth), std::max(height, kMinHeight), type, p);
  p.minWidth = kMinWidth;
  p.minHeight = kMinHeight;
  return p;
}

int StationTypeShare(int width, int height, const TypeMeasure& type) {
  Placement p;
  return ShareThatFits(std::max(width, kMinWidth), std::max(height, kMinHeight), type, p);
}

}  // namespace tessaline::presenter
