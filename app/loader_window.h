#pragma once
// The operator window in Qt: the view of the main window's presenter. It builds the controls of
// the main window template with the captions of the chosen language, forwards what the operator
// does by control id, and does what the presenter tells it. No state of the run lives here.

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <memory>

#include "app/operator_prompts.h"
#include "presenter/catalogue.h"
#include "presenter/view.h"

namespace tessaline::app {

class WaitableNotifier;

class LoaderWindow final : public QDialog, public presenter::View {
  Q_OBJECT

 public:
  // `prompts` outlives the window.
  LoaderWindow(presenter::Language language, OperatorPrompts& prompts, QWidget* parent = nullptr);
  ~LoaderWindow() override;

  // The control with `id`, for tests and drivers.
  QWidget* Control(int id) const { return m_controls.value(id, nullptr); }
  template <class T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  presenter::Language language() const { return m_texts.language(); }

  // --- presenter::View ---------------------------------------------------------------------------
  void SetEvents(presenter::ViewEvents* events) override { m_events = events; }
  std::u16string GetText(int id) const override;
  void SetText(int id, std::u16string_view text) override;
  void Enable(int id, bool enable) override;
  bool GetCheck(int id) const override;
  void SetCheck(int id, bool checked) override;
  void SetItems(int id, const std::vector<std::u16string>& items) override;
  int GetSelection(int id) const override;
  void SetSelection(int id, int index) override;
  void SetProgressRange(int id, int lower, int upper) override;
  void SetProgress(int id, int position) override;
  void Focus(int id, bool selectAll) override;
  void SetInputFrozen(bool frozen) override;
  void ShowMessage(std::u16string_view text, presenter::MessageIcon icon) override;
  bool AskToStop(std::u16string_view question) override;
  std::optional<std::filesystem::path> ChooseFile() override;
  void ShowAbout() override;
  void EndRun(int endCode) override;
  void Post(std::function<void()> call) override;
  int StartTimer(std::chrono::milliseconds interval) override;
  void StopTimer(int timerId) override;
  void Watch(link::Waitable object, std::function<void()> ready) override;
  void Unwatch() override;

 public Q_SLOTS:
  // Whatever asks the dialog to cancel is the close box to the presenter.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void BuildControls();
  void WireControls();
  void Notify(int id, presenter::Notification code);
  // The open chip list shows as many rows as fit the height the template gives it open.
  void FitChipList();

  const presenter::Catalogue m_texts;
  OperatorPrompts& m_prompts;
  presenter::ViewEvents* m_events = nullptr;
  QIcon m_icon;
  QHash<int, QWidget*> m_controls;
  int m_chipListOpenHeight = 0;  // pixels, with the list open
  bool m_ending = false;

  bool m_frozen = false;
  QHash<QWidget*, bool> m_enabledBeforeFreeze;
  QPointer<QWidget> m_focusBeforeFreeze;

  std::unique_ptr<WaitableNotifier> m_watch;
};

}  // namespace tessaline::app
