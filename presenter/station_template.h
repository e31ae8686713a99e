#pragma once
// The production station's window: the image and chip chosen once and then locked, one row per
// programmer slot, the counters and the log file. Built by the same views as the main window,
// from this template.

#include <cstddef>

#include "presenter/window_template.h"

namespace tessaline::presenter {

enum StationControlId : int {
  kIdStationFile = 2000,  // the HEX file's path, in large type
  kIdStationBrowse = 2001,
  kIdStationLength = 2002,    // in large type
  kIdStationChecksum = 2003,  // in large type
  kIdStationChip = 2004,
  kIdStationLock = 2005,  // "锁定并开始" while unlocked, "解锁" while locked
  kIdStationCounters = 2006,
  kIdStationLog = 2007,
  kIdStationNotice = 2008,  // the file changed on disk
  kIdStationExit = 2009,
  // Slot i (from 0) has four controls from kIdStationSlots + 4 i: its number, the programmer
  // (path and serial), a progress bar and its state.
  kIdStationSlots = 2100,
};

inline constexpr std::size_t kStationSlotRows = 16;

enum class SlotPart : int { Number = 0, Programmer = 1, Progress = 2, State = 3 };

constexpr int SlotControlId(std::size_t slot, SlotPart part) {
  return kIdStationSlots + static_cast<int>(slot) * 4 + static_cast<int>(part);
}

const DialogTemplate& StationWindowTemplate();

}  // namespace tessaline::presenter
