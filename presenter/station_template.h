#pragma once
// The production station's window: the image and chip chosen once and then locked, one tile per
// programmer slot whose whole background tells its state, the counters and the log file. Built by
// the same views as the main window, from this template; the operator can resize and maximize it,
// and StationLayout places its controls for the size it has.

#include <cstddef>

#include "presenter/window_template.h"

namespace tessaline::presenter {

enum StationControlId : int {
  kIdStationFile = 2000,  // the HEX file's path, in large type
  kIdStationBrowse = 2001,
  kIdStationLength = 2002,    // in large type
  kIdStationChecksum = 2003,  // in large type
  kIdStationChip = 2004,      // in large type
  kIdStationLock = 2005,      // "锁定并开始" while unlocked, "解锁" while locked
  kIdStationCounters = 2006,  // in the largest type
  kIdStationLog = 2007,
  kIdStationNotice = 2008,  // the file changed on disk
  kIdStationExit = 2009,
  kIdStationSound = 2010,  // check box: the warning sound on a failure
  kIdStationImageFrame = 2011,
  kIdStationFileLabel = 2012,
  kIdStationLengthLabel = 2013,
  kIdStationChecksumLabel = 2014,
  kIdStationChipLabel = 2015,
  // The plant's records: the connection (its password masked), a password given apart (never
  // shown, never kept), and the forwarder's status.
  kIdStationRecordsLabel = 2016,
  kIdStationRecords = 2017,
  kIdStationPasswordLabel = 2018,
  kIdStationPassword = 2019,
  kIdStationRecordsStatus = 2020,
  // The programmers without a slot: those that wait for one, and those another program holds.
  kIdStationWaiting = 2021,
  // Who makes the units, typed or scanned before the lock and shown while locked: the operator,
  // the work order and the lot, each in large type.
  kIdStationOperatorLabel = 2022,
  kIdStationOperator = 2023,
  kIdStationWorkOrderLabel = 2024,
  kIdStationWorkOrder = 2025,
  kIdStationLotLabel = 2026,
  kIdStationLot = 2027,
  // The product whose released job the station loads (a setting beside the records').
  kIdStationProductLabel = 2028,
  kIdStationProduct = 2029,
  // The failures by class ("no answer 4, unplugged 1"), beside the counters.
  kIdStationFailedBy = 2040,
  // Slot i (from 0) has kSlotParts controls from kIdStationSlots + kSlotParts i.
  kIdStationSlots = 2100,
};

inline constexpr std::size_t kStationSlotRows = 16;

// The window's menu items for the supervisor (ViewEvents::OnSysCommand): open the settings that
// the PIN guards, and set the PIN.
inline constexpr unsigned kIdmStationSettings = 48;
inline constexpr unsigned kIdmStationPin = 64;
// And the trust file: only jobs its keys signed are taken.
inline constexpr unsigned kIdmStationTrust = 80;

enum class SlotPart : int {
  Number = 0,
  Programmer = 1,  // the serial number (the path when it has none), large
  Path = 2,        // the path, or the last programmer once it was taken out
  Progress = 3,
  State = 4,  // large
  Tile = 5,   // the panel behind the others, in the colour of the state
};
inline constexpr int kSlotParts = 6;

constexpr int SlotControlId(std::size_t slot, SlotPart part) {
  return kIdStationSlots + static_cast<int>(slot) * kSlotParts + static_cast<int>(part);
}

const DialogTemplate& StationWindowTemplate();

// The type the station window is laid out to reach, as reading heights (ReadingHeight) in pixels:
// on a 14-inch 1366 x 768 laptop (about 112 pixels per inch) read from a metre, 26 pixels are
// about 20 minutes of arc. Smaller windows shrink them all by the same share.
struct StationTypeGoals {
  int slot = 26;      // a slot's serial number and state
  int counters = 40;  // the counters' digits
  int notice = 16;    // the records' status, the programmers waiting, the notices, the log
  int large = 11;     // the image's facts, the chip, the buttons
};
inline constexpr StationTypeGoals kStationTypeGoals{};

// The station window's controls in a client area of `width` x `height` pixels.
Placement StationLayout(int width, int height, const TypeMeasure& type);

// The share (per mille) of kStationTypeGoals that a placement reached.
int StationTypeShare(int width, int height, const TypeMeasure& type);

}  // namespace tessaline::presenter
