#pragma once
// A window in Qt, the view of a presenter: a dialog built from a window template (the main
// window's by default) with the captions of the chosen language. It forwards what the operator
// does by control id and does what the presenter tells it. No state of the run lives here.

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <memory>

#include "app/qt/operator_prompts.h"
#include "presenter/catalogue.h"
#include "presenter/view.h"
#include "presenter/window_template.h"

namespace tessaline::app {

class WaitableNotifier;

class TemplateView final : public QDialog, public presenter::View {
  Q_OBJECT

 public:
  // `prompts` and `dialog` outlive the window.
  TemplateView(presenter::Language language, OperatorPrompts& prompts,
               const presenter::DialogTemplate& dialog = presenter::MainWindowTemplate(),
               QWidget* parent = nullptr);
  ~TemplateView() override;

  // The control with `id`, for tests and drivers.
  QWidget* Control(int id) const { return m_controls.value(id, nullptr); }
  template <class T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  presenter::Language language() const { return m_texts.language(); }
  // The session ends (SIGTERM, SIGHUP: SessionEndSignals): what runs is stopped without a
  // question and recorded, then the window closes.
  void EndSession();

  // --- presenter::View ---------------------------------------------------------------------------
  void SetEvents(presenter::ViewEvents* events) override { m_events = events; }
  std::u16string GetText(int id) const override;
  void SetText(int id, std::u16string_view text) override;
  void Enable(int id, bool enable) override;
  void SetReadOnly(int id, bool readOnly) override;
  bool GetCheck(int id) const override;
  void SetCheck(int id, bool checked) override;
  void SetItems(int id, const std::vector<std::u16string>& items) override;
  int GetSelection(int id) const override;
  void SetSelection(int id, int index) override;
  void SetProgressRange(int id, int lower, int upper) override;
  void SetProgress(int id, int position) override;
  void Focus(int id, bool selectAll) override;
  void SetTone(int id, presenter::Tone tone) override;
  void SetShade(int id, presenter::Shade shade) override;
  void Beep() override;
  void SetInputFrozen(bool frozen) override;
  void ShowMessage(std::u16string_view text, presenter::MessageIcon icon) override;
  bool AskToStop(std::u16string_view question) override;
  void CloseStopQuestion() override;
  bool Ask(std::u16string_view question, std::u16string_view yes, std::u16string_view no) override;
  std::optional<std::u16string> AskSecret(std::u16string_view question, std::u16string_view ok,
                                          std::u16string_view cancel) override;
  std::optional<std::filesystem::path> ChooseFile(
      const std::vector<presenter::FileKind>& kinds) override;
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
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  // A template with a layout: every control placed for the window's size, in its role's font.
  void ApplyLayout();
  // A text of paths (presenter::kPathText) as its width lets it be shown.
  void ShowPathText(int id);
  void WireControls();
  void Notify(int id, presenter::Notification code);
  // An open list shows as many rows as fit the height the template gives it open.
  void FitList(int id);

  const presenter::Catalogue m_texts;
  OperatorPrompts& m_prompts;
  const presenter::DialogTemplate& m_template;
  presenter::ViewEvents* m_events = nullptr;
  QIcon m_icon;
  QHash<int, QWidget*> m_controls;
  QHash<int, int> m_listOpenHeight;  // pixels, each list with its list open
  QHash<int, QString> m_pathTexts;   // the whole text of each text of paths
  bool m_ending = false;

  bool m_frozen = false;
  QHash<QWidget*, bool> m_enabledBeforeFreeze;
  QPointer<QWidget> m_focusBeforeFreeze;

  std::unique_ptr<WaitableNotifier> m_watch;
};

}  // namespace tessaline::app
