#pragma once
// A view with no window: it keeps what the presenter tells it per control id, records the dialogs
// it is asked to show and answers them from queues a test fills, and plays the operator (clicks,
// typing, choosing from the list). Posted calls and hotplug readiness are delivered by Pump and
// WaitFor, which stand in for the window's event loop.

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/wait.h"
#include "presenter/station_template.h"
#include "presenter/text.h"
#include "presenter/view.h"
#include "presenter/window_template.h"

namespace tessaline::testing {

// ASCII (digits, file names in tests) to UTF-16.
inline std::u16string Utf16(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace tessaline::testing

namespace tessaline::testing {

using presenter::MessageIcon;
using presenter::Notification;

class FakeView final : public presenter::View {
 public:
  struct Message {
    std::u16string text;
    MessageIcon icon;
  };

  // --- View --------------------------------------------------------------------------------------
  void SetEvents(presenter::ViewEvents* events) override { events_ = events; }

  std::u16string GetText(int id) const override {
    const auto it = texts.find(id);
    return it == texts.end() ? std::u16string() : it->second;
  }
  void SetText(int id, std::u16string_view text) override {
    if (GetText(id) == text) return;
    texts[id] = std::u16string(text);
    // Like a window's edits, a changed text notifies, whoever changed it.
    if (IsEdit(id) && events_) events_->OnCommand(id, Notification::Changed);
  }
  void Enable(int id, bool enable) override { enabled[id] = enable; }
  void SetReadOnly(int id, bool isReadOnly) override { readOnly[id] = isReadOnly; }
  bool GetCheck(int id) const override {
    const auto it = checks.find(id);
    return it != checks.end() && it->second;
  }
  void SetCheck(int id, bool checked) override { checks[id] = checked; }
  void SetItems(int id, const std::vector<std::u16string>& list) override { items[id] = list; }
  int GetSelection(int id) const override {
    const auto it = selection.find(id);
    return it == selection.end() ? -1 : it->second;
  }
  void SetSelection(int id, int index) override {
    const auto& list = items[id];
    if (index >= 0 && index < static_cast<int>(list.size())) {
      selection[id] = index;
      texts[id] = list[static_cast<std::size_t>(index)];
    } else {
      selection[id] = -1;
      texts[id].clear();
    }
  }
  void SetProgressRange(int /*id*/, int lower, int upper) override {
    progressLower = lower;
    progressUpper = upper;
  }
  void SetProgress(int /*id*/, int position) override {
    progress = position;
    progressHistory.push_back(position);
  }
  void Focus(int id, bool selectAll) override {
    focus = id;
    focusSelectsAll = selectAll;
  }
  void SetInputFrozen(bool isFrozen) override { frozen = isFrozen; }
  void SetTone(int id, presenter::Tone tone) override { tones[id] = tone; }
  void SetShade(int id, presenter::Shade shade) override { shades[id] = shade; }
  void Beep() override { ++beeps; }

  void ShowMessage(std::u16string_view text, MessageIcon icon) override {
    messages.push_back({std::u16string(text), icon});
    if (onMessage) onMessage(text);
  }
  bool AskToStop(std::u16string_view question) override {
    questions.emplace_back(question);
    asking_ = true;
    closedWhileAsking_ = false;
    if (onAsk) onAsk();
    asking_ = false;
    if (stopAnswers.empty()) return false;
    const bool answer = stopAnswers.front();
    stopAnswers.pop_front();
    // Closed by the presenter before the operator answered: going on, whatever the answer.
    return answer && !closedWhileAsking_;
  }
  void CloseStopQuestion() override {
    if (!asking_) return;
    closedWhileAsking_ = true;
    ++questionsClosed;
  }
  bool Ask(std::u16string_view question, std::u16string_view /*yes*/,
           std::u16string_view /*no*/) override {
    questions.emplace_back(question);
    if (askAnswers.empty()) return false;
    const bool answer = askAnswers.front();
    askAnswers.pop_front();
    return answer;
  }
  std::optional<std::u16string> AskSecret(std::u16string_view question, std::u16string_view /*ok*/,
                                          std::u16string_view /*cancel*/) override {
    questions.emplace_back(question);
    if (secrets.empty()) return std::nullopt;
    std::optional<std::u16string> answer = secrets.front();
    secrets.pop_front();
    return answer;
  }
  std::optional<std::filesystem::path> ChooseFile(
      const std::vector<presenter::FileKind>& kinds) override {
    ++fileDialogs;
    fileKinds = kinds;
    if (files.empty()) return std::nullopt;
    std::optional<std::filesystem::path> answer = files.front();
    files.pop_front();
    return answer;
  }
  void ShowAbout() override { ++aboutBoxes; }

  void EndRun(int code) override { endCode = code; }
  void Post(std::function<void()> call) override {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(call));
    }
    wake_.Raise();
  }
  int StartTimer(std::chrono::milliseconds interval) override {
    timers[++lastTimer_] = interval;
    return lastTimer_;
  }
  void StopTimer(int timerId) override { timers.erase(timerId); }
  void Watch(link::Waitable object, std::function<void()> ready) override {
    watched_ = object;
    ready_ = std::move(ready);
  }
  void Unwatch() override {
    watched_ = {};
    ready_ = nullptr;
  }

  // --- The event loop
  // ------------------------------------------------------------------------------- Runs the posted
  // calls and the hotplug events that are ready now.
  void Pump() {
    for (;;) {
      wake_.Clear();
      std::deque<std::function<void()>> calls;
      {
        std::lock_guard lock(mutex_);
        calls.swap(posted_);
      }
      bool ran = !calls.empty();
      for (auto& call : calls) call();
      if (watched_.valid() && ready_) {
        const link::Waitable objects[] = {watched_};
        if (link::WaitAny(objects, std::chrono::milliseconds(0)).outcome ==
            link::WaitAnyOutcome::Ready) {
          ready_();
          ran = true;
        }
      }
      if (!ran) return;
    }
  }
  // Runs the event loop until `done` holds or `limit` passes. Between posted calls and hotplug
  // events it looks at `done` every few milliseconds, for conditions that other threads change.
  bool WaitFor(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      Pump();
      if (done()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds(0)) return false;
      const link::Waitable objects[] = {wake_.waitable(), watched_};
      link::WaitAny(objects, std::min(left, std::chrono::milliseconds(5)));
    }
  }

  // --- The operator
  // --------------------------------------------------------------------------------- A click
  // reaches the presenter only on an enabled control of a window that takes input.
  bool Click(int id) {
    if (!IsEnabled(id) || frozen) return false;
    events_->OnCommand(id, Notification::Clicked);
    return true;
  }
  void Type(int id, std::u16string_view text) { SetText(id, text); }
  void ChooseItem(int id, int index) { SetSelection(id, index); }
  void LeaveField(int id) { events_->OnCommand(id, Notification::EditDone); }
  // Enter in a one-line edit, as a barcode scanner ends what it types.
  void PressEnter(int id) { events_->OnCommand(id, Notification::Entered); }
  void PressEscape() { events_->OnEscape(); }
  void PressCloseBox() { events_->OnCloseBox(); }
  presenter::ViewEvents& events() { return *events_; }

  bool IsEnabled(int id) const {
    const auto it = enabled.find(id);
    return it == enabled.end() || it->second;
  }
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> out;
    for (const Message& m : messages) out.push_back(m.text);
    return out;
  }

  std::map<int, std::u16string> texts;
  std::map<int, bool> enabled;
  std::map<int, bool> readOnly;
  std::map<int, bool> checks;
  std::map<int, std::vector<std::u16string>> items;
  std::map<int, int> selection;
  int progressLower = 0, progressUpper = 100, progress = 0;
  std::vector<int> progressHistory;
  int focus = 0;
  bool focusSelectsAll = false;
  bool frozen = false;
  std::vector<Message> messages;
  std::function<void(std::u16string_view)> onMessage;
  std::vector<std::u16string> questions;
  std::deque<bool> stopAnswers;  // what the stop question is answered; none: go on
  std::deque<bool> askAnswers;   // what the other questions are answered; none: no
  std::deque<std::optional<std::u16string>> secrets;  // a secret's box answers; none: cancel
  std::map<int, presenter::Tone> tones;
  std::map<int, presenter::Shade> shades;
  int beeps = 0;
  std::function<void()> onAsk;                             // runs while the question is open
  std::deque<std::optional<std::filesystem::path>> files;  // the file dialog's answers
  int fileDialogs = 0;
  std::vector<presenter::FileKind> fileKinds;  // what the last file dialog offered
  int questionsClosed = 0;                     // stop questions the presenter closed
  int aboutBoxes = 0;
  std::optional<int> endCode;
  std::map<int, std::chrono::milliseconds> timers;

 private:
  static bool IsEdit(int id) {
    const presenter::ControlTemplate* c =
        presenter::FindControl(presenter::MainWindowTemplate(), id);
    if (!c) c = presenter::FindControl(presenter::StationWindowTemplate(), id);
    return c && (c->kind == presenter::ControlKind::Edit ||
                 c->kind == presenter::ControlKind::MultiLineEdit);
  }

  presenter::ViewEvents* events_ = nullptr;
  bool asking_ = false, closedWhileAsking_ = false;
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  link::WakeSignal wake_;
  link::Waitable watched_;
  std::function<void()> ready_;
  int lastTimer_ = 0;
};

}  // namespace tessaline::testing
