#pragma once
// The production station's window logic, with no window toolkit in it. The operator chooses the
// image and the chip once and locks them ("锁定并开始"); while locked the station (station/) runs
// on a thread of its own and loads every programmer plugged in, and the window shows one tile per
// programmer slot in the colour of its state, the counters and the log file. Before the lock it
// shows the programmers already plugged in, from the hotplug watcher. Unlocking asks first, and
// stops the station. No message box per unit; a failed unit asks the view for the system's
// warning sound, unless the operator turned that off. It talks to its window only through the
// View interface, by control id; the station's news come to the UI thread through View::Post.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "core/exit_code.h"
#include "link/hid_backend.h"
#include "presenter/catalogue.h"
#include "presenter/supervisor_pin.h"
#include "presenter/ui_worker.h"
#include "presenter/view.h"
#include "records/forwarded_log.h"
#include "records/released_job.h"
#include "station/station.h"
#include "station/station_lock.h"

namespace tessaline::presenter {

struct StationPresenterOptions {
  Language language = Language::Chinese;
  // Limit of each wait for a programmer's answer.
  std::chrono::milliseconds ackLimit = link::kDefaultAckTimeout;
  // The unit log; empty: station::DefaultUnitLogPath().
  std::filesystem::path log{};
  // The warning sound on a failed unit, as the window's check box starts.
  bool soundOnFailure = true;
  // --job: the image and the chip come from this job, and their choice is locked (Browse and the
  // chip list disabled). The job is read again at each lock. A job that job::Load refuses leaves
  // no image: the window says why (a message once it runs, and the notice) and cannot lock.
  std::filesystem::path job{};
  // The trust file (--trust KEYS.pem, or the window's kept setting; empty: none): the job is
  // taken only when one of its public keys signed it, the file read again with the job at each
  // lock. A trust file that cannot be used refuses the job as well (the exit code is then 2).
  std::filesystem::path trust{};
  // The plant's records: an ODBC connection string or data source name (--records, or the
  // window's setting), to which each unit's record goes once the log has it; empty: the log
  // only. The window shows it with its password masked; a password can be given apart.
  std::string records{};
  // The product whose released job the station loads (--product, or the window's setting), as
  // the product field starts; empty: none.
  std::string product{};
  // The supervisor's PIN as the settings keep it (SupervisorPin's kept form); empty: none.
  std::string pin{};
  // This window as the other stations' refusal names it.
  std::string program = "tessaline station window";
};

class StationPresenter final : public ViewEvents {
 public:
  // `view` and `backend` outlive the presenter.
  StationPresenter(View& view, link::HidBackend& backend, StationPresenterOptions options = {});
  // Stops the station, if it runs, and joins its thread.
  ~StationPresenter() override;
  StationPresenter(const StationPresenter&) = delete;
  StationPresenter& operator=(const StationPresenter&) = delete;

  void OnCommand(int id, Notification code) override;
  void OnSysCommand(unsigned command) override;
  void OnEscape() override;
  void OnCloseBox() override;
  void OnTimer(int /*timerId*/) override {}
  void OnEndSession() override;

  // --- Read-only state, for views, drivers and tests ---------------------------------------------
  // The image and chip are locked: the station runs, or is stopping.
  bool locked() const { return m_station.running(); }
  bool stopping() const { return m_stopping; }
  // The lock asks the plant's database for the product's job: the window waits for its answer,
  // and Unlock or Exit gives it up.
  bool askingPlant() const { return m_askingPlant; }
  const station::Counters& counters() const { return m_counters; }
  const std::filesystem::path& logPath() const { return m_logPath; }
  bool RunEnded() const { return m_ended; }
  // As the window's check box says now (the application keeps it for the next start).
  bool soundOnFailure() const { return m_sound; }
  // Started with a job: the image and chip are the job's.
  bool jobLocked() const { return !m_options.job.empty(); }
  // The job was refused: there is no image to lock (the program's exit code is then 3).
  bool jobRefused() const { return m_jobRefusal.has_value(); }
  // The program's exit code once the window has closed: a refused job is a refused image (3), a
  // trust file that cannot be used a usage error (2).
  int exitCode() const { return ExitCodeFor(jobRefused() ? m_jobFailure : Failure::None); }
  // The trust file as the window's setting keeps it.
  const std::filesystem::path& trustSetting() const { return m_trust; }
  // The plant records' connection as the window's setting keeps it: its password masked.
  std::string recordsSetting() const;
  // The product as its field says now, trimmed.
  std::string productSetting() const;
  // The supervisor's PIN in its kept form (empty: none), for the settings.
  const std::string& pinSetting() const { return m_pin.kept(); }
  // The settings (records, password, product, the PIN) can be changed now: unlocked, and no PIN
  // kept or the supervisor gave it since the last lock.
  bool settingsOpen() const { return !locked() && m_settingsOpen; }
  // The forwarder's status of this run or the last (none before the first lock with records).
  const std::optional<records::ForwarderStatus>& recordsStatus() const { return m_records; }

  // The words for a failed unit, as its log record gives them.
  static std::u16string FailureWords(const Catalogue& texts, Failure failure,
                                     const std::optional<protocol::StepFailure>& at);
  // A failed unit as its tile tells it, in two lines of the tile's type: "失败：没有应答（第 2/4
  // 块）", "failed: no answer, 2/4". The record keeps FailureWords' whole words.
  static std::u16string TileFailure(const Catalogue& texts, Failure failure,
                                    const std::optional<protocol::StepFailure>& at);

 private:
  class Relay;

  void OnBrowse();
  void LoadJob();
  void RefuseJob(const station::JobImage& refused);
  // The connection the fields give now (the password typed as its password).
  std::string TakeConnection();
  // Takes what was typed into the password field into the password, and shows the field as a
  // fixed row of dots, whatever the password's length.
  void TakePasswordTyped();
  void ShowRecords(const records::ForwarderStatus& status);
  // A trust file is set: no HEX file is taken, and the window says why. True when refused.
  bool RefuseHexFile();
  void OnLock();
  void OnExit();
  // Enter in a field: from operator to work order to lot; never a lock, an unlock or the end.
  void OnEnter(int id);
  // The operator, work order and lot as typed; a field's text refused by their rule names the
  // field (its id) and why.
  struct MadeByFields {
    std::string operatorName, workOrder, lot;
  };
  struct MadeByRefusal {
    int id;
    std::u16string words;
  };
  std::variant<MadeByFields, MadeByRefusal> TakeMadeBy() const;
  // With a PIN kept, asks the supervisor for it (`question` above the field): true when given
  // right. A wrong one is counted and said; none kept: true without asking.
  bool SupervisorAllows(std::u16string_view question);
  void OnOpenSettings();
  void OnSetPin();
  // The trust file chosen in the file dialog, or given up.
  void OnChooseTrust();
  // The log's path, and the trust file beside it.
  void ShowLogLine();
  // The product's released job as its source tells it, in the notice.
  void ShowRelease(const records::ReleaseStatus& status);
  // Why the product's released job gives the station no start, in words.
  std::u16string ReleaseStartWords(const records::ReleaseStart& started,
                                   const std::string& product) const;
  // Locks the image for the model `chipIndex`; with a job, the job read again and its model;
  // with a product, once the plant's database has answered (ReleaseAnswered).
  void Lock(int chipIndex);
  // What the station starts with: who makes the units, and the image or the released job.
  struct Locking {
    MadeByFields madeBy;
    int chipIndex = -1;
    std::unique_ptr<station::StationImage> image;
    std::unique_ptr<records::ReleasedJobSource> release;
    std::shared_ptr<const station::StationImage> released;
  };
  // The product's released job asked for on the asking thread, the window drawing meanwhile.
  void AskPlant(MadeByFields madeBy, records::ReleasedJobOptions plant);
  void ReleaseAnswered(MadeByFields madeBy, const std::string& product,
                       records::ReleaseStart& started);
  // Unlock, Exit or the session's end while asking: its answer is not waited for.
  void CancelAsk();
  // The line, the log and the station's thread, for what `locking` holds.
  void StartStation(Locking locking);
  void StopStation();
  void StationEnded(const station::StationResult& result,
                    const std::optional<records::ForwarderStatus>& records);
  void ShowImage();
  void ShowSlot(std::size_t slot, const station::SlotView& view);
  // How the slot's last unit ended, in words: "下载完成", "失败：被拔出（第 2/4 块）".
  std::u16string Outcome(const station::SlotView& view) const;
  void ShowCounters();
  // The programmers without a slot: those that wait for one, those another program holds.
  void ShowWaiting();
  // While unlocked: the hotplug watcher, and the programmers plugged in shown in the slots.
  void WatchArrivals();
  void StopWatching();
  void ShowAttached();
  void SetLockedControls();
  bool AnyLoading() const;
  // Closes the stop question if what it asked about, the units loading, has ended.
  void CloseStaleStopQuestion();
  void EndRun(int endCode);

  View& m_view;
  link::HidBackend& m_backend;
  const StationPresenterOptions m_options;
  const Catalogue m_texts;
  const std::filesystem::path m_logPath;

  std::unique_ptr<station::StationImage> m_image;  // what Browse (or the job) loaded
  // With a product: its released job while locked, and the image the station started with.
  std::unique_ptr<records::ReleasedJobSource> m_release;
  std::shared_ptr<const station::StationImage> m_released;
  std::optional<std::u16string> m_jobRefusal;    // why the job was refused, in words
  Failure m_jobFailure = Failure::None;          // and its failure: Image, or Usage (trust)
  std::unique_ptr<station::UnitLog> m_log;       // open while locked
  records::ForwardedLog* m_forwarded = nullptr;  // m_log, when it forwards to the plant
  std::string m_connection;                      // the records' connection, password included
  std::u16string m_password;                     // typed into the password field, never kept
  std::optional<records::ForwarderStatus> m_records;
  std::vector<station::SlotView> m_slots;  // what each slot shows
  // By slot: the unit taken out of it before the programmer now in it, told while that one is in.
  std::vector<std::u16string> m_lastOut;
  std::vector<link::DeviceInfo> m_waiting;         // for a free slot
  std::vector<link::DeviceInfo> m_heldElsewhere;   // by another program
  std::unique_ptr<station::LineLock> m_line;       // while locked: one station per PC
  std::unique_ptr<link::DeviceWatcher> m_watcher;  // while unlocked
  bool m_sound;
  SupervisorPin m_pin;
  std::filesystem::path m_trust;  // the trust file: --trust, the kept one, or as chosen since
  bool m_settingsOpen;
  station::Counters m_counters;
  std::vector<std::u16string> m_notLogged;  // units whose records the log did not take
  bool m_stopping = false;
  bool m_exitAfterStop = false;
  bool m_endingSession = false;  // the session ends (OnEndSession)
  bool m_asking = false;
  bool m_askingStop = false;   // the stop question (units loading) is open
  bool m_askingPlant = false;  // the lock waits for the plant's database (m_ask)
  bool m_ended = false;

  std::unique_ptr<Relay> m_relay;
  std::stop_source m_abandon;  // a second close while stopping: the last waits end at once
  // The lock's question to the plant's database, on a thread of its own; a cancelled one still
  // ends there (within the login's limit), its answer dropped.
  UiWorker m_ask{m_view};
  // The station's thread, and the calls posted to the UI thread (dropped once the presenter has
  // gone). Last: stopped and joined before anything it uses goes.
  UiWorker m_station{m_view};
};

}  // namespace tessaline::presenter
