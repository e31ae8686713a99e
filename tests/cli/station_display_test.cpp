// The live line of a slot, for the station and the gang alike: slot number and serial first, then
// the bar and the state, the device path last and shortened to fit; the state on the screen at
// every width from 60 columns, even beside a Windows HID path.

#include "cli/station_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tessaline::cli {
namespace {

// A Windows HID interface path: 82 characters.
const std::string kWindowsPath =
    R"(\\?\hid#vid_10c4&pid_8468#7&2a1b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";

station::SlotView View(station::SlotState state, bool present, Failure failure = Failure::None) {
  station::SlotView v;
  v.state = state;
  v.present = present;
  v.path = kWindowsPath;
  v.serial = "SIM1002";
  v.failure = failure;
  v.progress.step = protocol::SessionStep::Block;
  v.progress.download.position = 60;
  v.progress.download.blocksDone = 3;
  v.progress.download.blocksTotal = 4;
  if (failure != Failure::None) {
    protocol::StepFailure at;
    at.step = protocol::SessionStep::Block;
    v.failedAt = at;
  }
  return v;
}

TEST(SlotLine, TheStateIsShownAtEveryWidthWithTheSerialFirstAndThePathLast) {
  struct Case {
    const char* name;
    station::SlotView view;
    std::string state;
  };
  const Case cases[] = {
      {"loading", View(station::SlotState::Loading, true), "block 3/4"},
      {"failed and taken out", View(station::SlotState::Failed, false, Failure::PermissionDenied),
       "FAILED: permission-denied at block, taken out"},
      {"loaded", View(station::SlotState::Loaded, true), "loaded"},
  };
  for (const Case& c : cases) {
    for (const std::size_t columns : {60u, 61u, 72u, 80u, 100u, 120u, 132u, 200u}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(columns) + " columns");
      const std::string line = StationDisplay::SlotLine(15, c.view, columns, 7);
      EXPECT_LE(line.size(), columns - 1) << line;
      EXPECT_EQ(line.rfind("16  ", 0), 0u) << line;
      const std::size_t state = line.find("  " + c.state);
      ASSERT_NE(state, std::string::npos) << line;
      // What comes after the state is the path (or part of it), nothing else.
      const std::string after = line.substr(state + 2 + c.state.size());
      if (!after.empty()) {
        ASSERT_EQ(after.rfind("  ", 0), 0u) << line;
        std::string shown = after.substr(2);
        if (shown.ends_with("...")) shown.resize(shown.size() - 3);
        EXPECT_GE(shown.size(), 5u) << line;
        EXPECT_EQ(kWindowsPath.rfind(shown, 0), 0u) << line;
      }
      const std::size_t serial = line.find("SIM1002");
      if (serial != std::string::npos) {
        EXPECT_LT(serial, state) << line;
      }
      if (columns >= 80) {
        EXPECT_EQ(serial, 4u) << line;
      }
      if (columns >= 100) {
        EXPECT_NE(line.find("] "), std::string::npos) << line;  // the bar
      }
      if (columns >= 140 + c.state.size()) {
        EXPECT_EQ(after, "  " + kWindowsPath) << line;
      }
    }
  }
}

TEST(SlotLine, AShortPathIsWholeAndSerialsLineUp) {
  station::SlotView v = View(station::SlotState::Loading, true);
  v.path = "sim:2";
  const std::string line = StationDisplay::SlotLine(2, v, 80, 10);
  EXPECT_EQ(line, " 3  SIM1002     [############--------]  60%  block 3/4  sim:2");
  v.serial.clear();
  EXPECT_EQ(StationDisplay::SlotLine(2, v, 80, 10),
            " 3  -           [############--------]  60%  block 3/4  sim:2");
}

// The station's status below the slots: the counters, then the plant records' status on a line of
// its own, so that the records' state ("server unreachable") is on the screen at every width from
// 60 columns, and only its reason is cut.
TEST(StationStatus, TheRecordsStateIsShownAtEveryWidth) {
  const std::string records =
      "records: forwarded 0 / waiting 3 / server unreachable ([unixODBC][Driver Manager]Can't "
      "open lib '/opt/odbc/psqlodbcw.so' : file not found, SQLSTATE 01000)";
  for (const int columns : {60, 80, 120}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      StationDisplay display(out, true, columns);
      display.SlotChanged(0, View(station::SlotState::Loaded, true));
      station::Counters counters;
      counters.loaded = 3;
      display.CountersChanged(counters);
      display.NoteChanged(records);
    }
    std::rewind(out);
    std::string drawn;
    char chunk[512];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, out)) drawn.append(chunk, n);
    std::fclose(out);
    EXPECT_NE(drawn.find("loaded 3  failed 0"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("records: forwarded 0 / waiting 3 / server unreachable"),
              std::string::npos)
        << drawn;
  }
}

// The programmers without a slot of their own, by serial (else path), printable whatever a
// device reports.
TEST(StationStatus, WaitingAndHeldProgrammersAreNamed) {
  EXPECT_EQ(StationDisplay::WaitingLine({}), "");
  EXPECT_EQ(StationDisplay::WaitingLine({{"sim:16", "SIM1016", "", true}}),
            "1 programmer waits for a free slot: SIM1016");
  EXPECT_EQ(
      StationDisplay::WaitingLine({{"sim:16", "SIM1016", "", true}, {"sim:17", "", "", true}}),
      "2 programmers wait for a free slot: SIM1016, sim:17");
  EXPECT_EQ(StationDisplay::HeldElsewhereLine({{"/dev/hidraw3", "A\x1b[2J", "", true}}),
            "1 programmer is held by another program: A\\x1B[2J");
}

}  // namespace
}  // namespace tessaline::cli
