#pragma once
// What the window's tests share: prompts that a test answers in place of the operator, and the
// Qt window with its presenter over a backend.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "app/qt/operator_prompts.h"
#include "app/qt/template_view.h"
#include "link/hid_backend.h"
#include "presenter/loader_presenter.h"
#include "presenter/window_template.h"

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tessaline::testing {

class RecordingPrompts final : public app::OperatorPrompts {
 public:
  struct Message {
    QString text;
    app::MessageIcon icon;
  };

  void ShowMessage(QWidget* /*owner*/, const QString& text, app::MessageIcon icon) override {
    messages.push_back({text, icon});
  }
  bool AskToStop(QWidget* /*owner*/, const QString& question) override {
    questions << question;
    if (stopAnswers.empty()) return false;
    const bool answer = stopAnswers.front();
    stopAnswers.pop_front();
    return answer;
  }
  void CloseStopQuestion() override { ++stopQuestionsClosed; }
  bool Ask(QWidget* /*owner*/, const QString& question, const QString& /*yes*/,
           const QString& /*no*/) override {
    questions << question;
    if (askAnswers.empty()) return false;
    const bool answer = askAnswers.front();
    askAnswers.pop_front();
    return answer;
  }
  std::optional<QString> AskSecret(QWidget* /*owner*/, const QString& question,
                                   const QString& /*ok*/, const QString& /*cancel*/) override {
    questions << question;
    if (secrets.empty()) return std::nullopt;
    const std::optional<QString> answer = secrets.front();
    secrets.pop_front();
    return answer;
  }
  std::optional<QString> OpenFile(QWidget* /*owner*/, const QStringList& offered) override {
    ++fileDialogs;
    filters = offered;
    if (files.empty()) return std::nullopt;
    const QString answer = files.front();
    files.pop_front();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
  }

  QStringList Texts() const {
    QStringList out;
    for (const Message& m : messages) out << m.text;
    return out;
  }

  std::vector<Message> messages;
  QStringList questions;
  std::deque<bool> stopAnswers;  // what the stop question is answered; none: go on
  std::deque<bool> askAnswers;   // what the other questions are answered; none: no
  std::deque<QString> files;     // what the file dialog answers; an empty path or none: cancel
  std::deque<std::optional<QString>> secrets;  // what a secret's box answers; none: cancel
  int fileDialogs = 0;
  QStringList filters;  // what the last file dialog offered
  int stopQuestionsClosed = 0;
};

// The Qt window with its presenter, as the application puts them together.
struct Window {
  explicit Window(link::HidBackend& backend,
                  presenter::Language language = presenter::Language::Chinese,
                  std::chrono::milliseconds ackLimit = std::chrono::seconds(3))
      : view(language, prompts),
        presenter(view, backend, {.language = language, .ackLimit = ackLimit}) {}

  QWidget* Control(int id) const { return view.Control(id); }
  template <class T>
  T* ControlAs(int id) const {
    return view.ControlAs<T>(id);
  }
  QString TextOf(int id) const {
    if (auto* edit = ControlAs<QLineEdit>(id)) return edit->text();
    if (auto* button = ControlAs<QAbstractButton>(id)) return button->text();
    return {};
  }
  void Click(int id) { ControlAs<QAbstractButton>(id)->click(); }

  RecordingPrompts prompts;
  app::TemplateView view;
  presenter::LoaderPresenter presenter;
};

// No programmer is ever attached, and nothing is watched.
class NoDevices final : public link::HidBackend {
 public:
  std::vector<link::DeviceInfo> enumerate() override { return {}; }
  std::unique_ptr<link::HidConnection> open(const std::string&, link::HidStatus& status) override {
    status = link::HidStatus::NotFound;
    return nullptr;
  }
  std::unique_ptr<link::DeviceWatcher> watch() override { return nullptr; }
};

// Processes events until `done` holds or `ms` pass.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  return QTest::qWaitFor(done, ms);
}

}  // namespace tessaline::testing
