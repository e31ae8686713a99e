#include "presenter/station_template.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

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
// The supervisor's items beside the About box, in the context menu (and the system menu).
constexpr MenuItem kStationMenu[] = {{kIdmStationSettings, MsgId::StationSettingsItem},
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

// The lines `text` takes wrapped into `width` pixels at `px`: broken after a space, or anywhere
// between Chinese characters, as the views' labels break it.
int WrappedLines(const TypeMeasure& measure, std::u16string_view text, int width, int px,
                 bool bold) {
  int lines = 1, used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at + 1;
    if (text[at] < 0x2E80) {
      while (end < text.size() && text[end] < 0x2E80 && text[end - 1] != u' ') ++end;
    }
    const std::u16string_view piece = text.substr(at, end - at);
    const int w = measure.TextWidth(piece, px, bold);
    // A space at the end of a line takes no room.
    const int inked =
        piece.back() == u' ' ? measure.TextWidth(piece.substr(0, piece.size() - 1), px, bold) : w;
    if (used > 0 && used + inked > width) {
      ++lines;
      used = 0;
    }
    used += w;
    at = end;
  }
  return lines;
}

// The controls of the layout at one type, or false when the tiles cannot hold their text at it
// in `width` x `height`.
bool Place(int W, int H, const TypeMeasure& measure, const Type& type, Placement& p) {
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
  const int inner = W - 2 * margin - 2 * gap;

  // --- The image: the file and the records' settings, then the length, checksum, chip, lock and
  // the log -----------------------------------------------------------------------------------
  const int frameTop = margin;
  const int captionH = type.Line(FontRole::Normal);
  const int left = margin + gap;
  const int right = W - margin - gap;
  const int fileLabelW = captionWidth(MsgId::StationFileLabel, FontRole::Normal) + gap;
  const int browseW = captionWidth(MsgId::StationBrowseButton, FontRole::Large) + buttonPad;
  const int recordsLabelW = captionWidth(MsgId::StationRecordsLabel, FontRole::Normal) + gap;
  const int passwordLabelW = captionWidth(MsgId::StationPasswordLabel, FontRole::Normal) + gap;
  const int passwordW = 8 * n;
  const int minFlex = 10 * n;
  const int productLabelW = captionWidth(MsgId::StationProductLabel, FontRole::Normal) + gap;
  const int productW = 8 * n;
  const int recordsFixed =
      recordsLabelW + passwordLabelW + passwordW + productLabelW + productW + 5 * gap;
  const int fileFixed = fileLabelW + browseW + gap;
  int y = frameTop + captionH;
  const int row1 = y;
  const auto labelAt = [&](int id, int x, int rowY, int rowH, int w) {
    const int h = type.Line(FontRole::Normal);
    place(id, {x, rowY + (rowH - h) / 2, w, h}, FontRole::Normal);
  };
  // The plant records' settings and the product, in the window's type, from `x`, `w` wide.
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
  const int madeByMin = madeByLabelsW + 3 * 6 * type.Px(FontRole::Large) + 4 * gap;
  const auto placeMadeBy = [&](int x, int rowY, int w) {
    const int fieldW = std::max(1, (w - madeByLabelsW - 4 * gap) / 3);
    for (const auto& f : madeBy) {
      const int labelW = captionWidth(f.label, FontRole::Normal) + gap;
      labelAt(f.labelId, x, rowY, rowLarge, labelW);
      place(f.id, {x + labelW, rowY, fieldW, rowLarge}, FontRole::Large);
      x += labelW + fieldW + 2 * gap;
    }
  };
  // The file, and who makes the units beside it when both have room.
  const bool madeByBeside = inner - fileFixed - madeByMin - 2 * gap >= 2 * minFlex;
  {
    const int flex = inner - fileFixed - (madeByBeside ? 2 * gap : 0);
    const int madeByW = madeByBeside ? std::max(madeByMin, flex * 5 / 10) : 0;
    const int fileW = std::max(1, flex - madeByW);
    labelAt(kIdStationFileLabel, left, row1, rowLarge, fileLabelW);
    place(kIdStationFile, {left + fileLabelW, row1, fileW, rowLarge}, FontRole::Large);
    const int browseX = left + fileLabelW + fileW + gap;
    place(kIdStationBrowse, {browseX, row1, browseW, rowLarge}, FontRole::Large);
    if (madeByBeside) {
      const int x = browseX + browseW + 2 * gap;
      placeMadeBy(x, row1, right - x);
    }
  }
  y = row1 + rowLarge + gap;
  const int row2 = y;
  bool recordsPlaced = false;
  {
    const auto labelled = [&](int labelId, MsgId label, int id, int valueW, int x) {
      const int labelW = captionWidth(label, FontRole::Normal) + gap;
      labelAt(labelId, x, row2, rowLarge, labelW);
      place(id, {x + labelW, row2, valueW, rowLarge}, FontRole::Large);
      return x + labelW + valueW + 2 * gap;
    };
    int x = left;
    x = labelled(kIdStationLengthLabel, MsgId::LengthLabel, kIdStationLength,
                 width(u"4194304  (0x400000)", FontRole::Large), x);
    x = labelled(kIdStationChecksumLabel, MsgId::ChecksumLabel, kIdStationChecksum,
                 width(u"65535  (0xFFFF)", FontRole::Large), x);
    x = labelled(kIdStationChipLabel, MsgId::StationChipLabel, kIdStationChip,
                 width(u"C8051F340", FontRole::Large) + 2 * type.Px(FontRole::Large), x);
    int lockW = 0;
    for (const MsgId id :
         {MsgId::StationLockButton, MsgId::StationUnlockButton, MsgId::StationStoppingButton}) {
      lockW = std::max(lockW, captionWidth(id, FontRole::Large) + buttonPad);
    }
    place(kIdStationLock, {x, row2, lockW, rowLarge}, FontRole::Large);
    x += lockW + 2 * gap;
    // The records' settings in what is left of the line, or else the log's path; whatever has
    // no room goes on a line of its own below.
    if (right - x >= recordsFixed + 6 * n) {
      records(x, row2, rowLarge, right - x);
      recordsPlaced = true;
    } else if (right - x >= 12 * n) {
      const int h = type.Line(FontRole::Notice);
      place(kIdStationLog, {x, row2 + (rowLarge - h) / 2, right - x, h}, FontRole::Notice);
    }
  }
  y = row2 + rowLarge + gap;
  if (!madeByBeside) {
    placeMadeBy(left, y, right - left);
    y += rowLarge + gap;
  }
  if (!recordsPlaced) {
    records(left, y, rowNormal, right - left);
    y += rowNormal + gap;
  }
  place(kIdStationImageFrame, {margin, frameTop, W - 2 * margin, y - frameTop}, FontRole::Normal);
  const int top = y + gap;

  // --- The foot: the counters with the failures by class and the programmers waiting beside
  // them, the sound and Exit; below, the records' status and the notice (and the log when the
  // image's lines had no room for it) ------------------------------------------------------------
  const int noticeH = type.Line(FontRole::Notice);
  const bool logBelow = p.Find(kIdStationLog) == nullptr;
  int bottom = H - margin;
  {
    const int lineY = bottom - noticeH;
    const int full = W - 2 * margin;
    const int statusW = (full - 2 * gap) / 3;
    place(kIdStationRecordsStatus, {margin, lineY, statusW, noticeH}, FontRole::Notice);
    int x = margin + statusW + gap;
    if (logBelow) {
      place(kIdStationLog, {x, lineY, statusW, noticeH}, FontRole::Notice);
      x += statusW + gap;
    }
    place(kIdStationNotice, {x, lineY, W - margin - x, noticeH}, FontRole::Notice);
    bottom = lineY - gap;
  }
  {
    const int soundW =
        captionWidth(MsgId::StationSoundCheck, FontRole::Large) + 2 * type.Px(FontRole::Large);
    const int exitW = captionWidth(MsgId::StationExitButton, FontRole::Large) + buttonPad;
    const std::u16string sample =
        texts.Format(MsgId::StationCounters, {std::u16string(u"8888"), std::u16string(u"888")});
    const int countersW = width(sample, FontRole::Counters) + gap;
    const int countersH = type.Line(FontRole::Counters);
    const int rowH = std::max({countersH, 2 * noticeH, rowLarge});
    const int rowY = bottom - rowH;
    const int buttonY = rowY + (rowH - rowLarge) / 2;
    const int exitX = W - margin - exitW;
    const int soundX = exitX - 2 * gap - soundW;
    place(kIdStationSound, {soundX, buttonY, soundW, rowLarge}, FontRole::Large);
    place(kIdStationExit, {exitX, buttonY, exitW, rowLarge}, FontRole::Large);
    const int besideX = margin + countersW + gap;
    const int besideW = soundX - 2 * gap - besideX;
    const int halfH = rowH / 2;
    if (besideW >= 14 * type.Px(FontRole::Notice)) {
      place(kIdStationCounters, {margin, rowY + (rowH - countersH) / 2, countersW, countersH},
            FontRole::Counters);
      place(kIdStationFailedBy, {besideX, rowY, besideW, halfH}, FontRole::Notice);
      place(kIdStationWaiting, {besideX, rowY + halfH, besideW, rowH - halfH}, FontRole::Notice);
      bottom = rowY - gap;
    } else {
      // Too narrow for them beside the counters: a line of their own above.
      place(kIdStationCounters,
            {margin, rowY + (rowH - countersH) / 2, soundX - 2 * gap - margin, countersH},
            FontRole::Counters);
      const int lineY = rowY - gap - noticeH;
      const int halfW = (W - 2 * margin - gap) / 2;
      place(kIdStationFailedBy, {margin, lineY, halfW, noticeH}, FontRole::Notice);
      place(kIdStationWaiting, {margin + halfW + gap, lineY, W - 2 * margin - gap - halfW, noticeH},
            FontRole::Notice);
      bottom = lineY - gap;
    }
  }

  // --- The tiles: the grid whose tiles hold their serial on a line and their state on two -------
  const int areaW = W - 2 * margin;
  const int areaH = bottom - top;
  const int slotPx = type.Px(FontRole::Slot);
  const int lineS = type.Line(FontRole::Slot);
  const int pad = std::max(2, gap / 2);
  const int barH = std::max(4, slotPx / 7);
  const int numberW = width(u"16", FontRole::Slot) + gap;
  const int serialW = width(u"SIM0000", FontRole::Slot);
  const std::u16string state =
      texts.Format(MsgId::StationFailed,
                   {texts.Format(MsgId::StationWhyAtStep,
                                 {std::u16string(texts(MsgId::StationClassNoAnswer)),
                                  texts.Format(MsgId::StationStepBlock,
                                               {std::u16string(u"12"), std::u16string(u"16")})})});
  int columns = 0, tileW = 0, tileH = 0;
  for (const int c : {4, 2, 8}) {
    const int rows = static_cast<int>(kStationSlotRows) / c;
    const int w = (areaW - (c - 1) * gap) / c;
    const int h = (areaH - (rows - 1) * gap) / rows;
    if (h >= 3 * lineS + barH + 2 * pad + 1 && w - 2 * pad >= numberW + serialW &&
        WrappedLines(measure, state, w - 2 * pad, slotPx, true) <= 2) {
      columns = c;
      tileW = w;
      tileH = h;
      break;
    }
  }
  const bool fits = columns != 0;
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
    const int programmerW = pathShown ? serialW : w0 - numberShown;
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
  return fits;
}

// The smallest client area: an 800 x 600 screen's, under a title bar and a task bar.
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 440;

int ShareThatFits(int width, int height, const TypeMeasure& type, Placement& p) {
  // The largest share of the goals at which the tiles hold their text; the type of every role
  // shrinks by it alike.
  for (int share = 1000; share > 250; share -= 25) {
    if (Place(width, height, type, TypeAt(type, share), p)) return share;
  }
  Place(width, height, type, TypeAt(type, 250), p);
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
