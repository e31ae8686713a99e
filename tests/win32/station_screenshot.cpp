// Shows the production station's window of the Windows view maximized, as the README pictures it:
// locked on IMAGE.hex, with simulated programmers arriving (presenter::PictureArrivals) until some
// are loaded, some failed and one is loading, with an operator, a work order and a lot. Then it
// writes READY (a file the caller waits for before it takes the picture of the screen) and keeps
// the window up until it is closed or a minute has passed.
//
//   win32_station_screenshot IMAGE.hex READY zh|en

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/win32/win32_view.h"
#include "image/chip_model_table.h"
#include "presenter/demo_programmers.h"
#include "presenter/station_presenter.h"
#include "presenter/station_template.h"
#include "sim/sim_backend.h"

int wmain(int argc, wchar_t** argv) {
  using namespace tessaline;
  using namespace std::chrono_literals;
  if (argc != 4) {
    std::fputs("usage: win32_station_screenshot IMAGE.hex READY zh|en\n", stderr);
    return 2;
  }
  const std::filesystem::path image(argv[1]);
  const std::filesystem::path ready(argv[2]);
  const presenter::Language language =
      std::wstring(argv[3]) == L"en" ? presenter::Language::English : presenter::Language::Chinese;
  std::filesystem::remove(ready);

  link::sim::SimBackend sim;
  win32::Win32View::Options options;
  options.language = language;
  options.chooseFile = [&](HWND) -> std::optional<std::filesystem::path> { return image; };
  win32::Win32View view(GetModuleHandleW(nullptr), presenter::StationWindowTemplate(), options);
  if (view.window() == nullptr) return 1;
  const std::filesystem::path log = std::filesystem::temp_directory_path() / "units.jsonl";
  std::filesystem::remove(log);
  presenter::StationPresenter station(view, sim, {language, 300ms, log});
  ShowWindow(view.window(), SW_SHOWMAXIMIZED);

  SendMessageW(view.control(presenter::kIdStationBrowse), BM_CLICK, 0, 0);
  SendMessageW(view.control(presenter::kIdStationChip), CB_SETCURSEL,
               static_cast<WPARAM>(*image::ChipModelTable::IndexOf("C8051F340")), 0);
  // Who makes the units, as a scanner types them.
  SetWindowTextW(view.control(presenter::kIdStationOperator),
                 language == presenter::Language::English ? L"Chen Jing" : L"\x9648\x9759");
  SetWindowTextW(view.control(presenter::kIdStationWorkOrder), L"WO-2027-0117");
  SetWindowTextW(view.control(presenter::kIdStationLot), L"LOT-0103-A");
  SendMessageW(view.control(presenter::kIdStationLock), BM_CLICK, 0, 0);
  if (!station.locked()) return 1;
  link::sim::StartArrivals(sim, presenter::PictureArrivals());
  const bool settled = view.RunUntil(
      [&] {
        return station.counters().loaded >= presenter::kPictureLoaded &&
               station.counters().failed >= presenter::kPictureFailed &&
               sim.ReceivedBy(presenter::kPictureLoading).blockSizes.size() >= 2;
      },
      30s);
  if (!settled) return 1;
  SetFocus(view.control(presenter::kIdStationExit));
  view.RunUntil([] { return false; }, 300ms);
  std::ofstream(ready) << "ready\n";
  view.RunUntil([&] { return !IsWindowVisible(view.window()); }, 60s);
  std::filesystem::remove(log);
  return 0;
}
