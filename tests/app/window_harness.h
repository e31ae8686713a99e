#pragma once
// What the window's tests share: prompts that a test answers in place of the operator, a backend
// with no programmer, and small helpers to reach the window's controls.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "app/loader_dialog.h"
#include "app/operator_prompts.h"
#include "link/hid_backend.h"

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
    if (onMessage) onMessage(text);
  }
  std::optional<QString> OpenFile(QWidget* /*owner*/) override {
    ++fileDialogs;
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
  std::deque<QString> files;  // what the file dialog answers; an empty path or none: cancel
  int fileDialogs = 0;
  std::function<void(const QString&)> onMessage;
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

inline QString TextOf(app::LoaderDialog& d, int id) {
  if (auto* edit = d.ControlAs<QLineEdit>(id)) return edit->text();
  if (auto* button = d.ControlAs<QAbstractButton>(id)) return button->text();
  return {};
}

inline void SetText(app::LoaderDialog& d, int id, const QString& text) {
  d.ControlAs<QLineEdit>(id)->setText(text);
}

inline void Click(app::LoaderDialog& d, int id) { d.ControlAs<QAbstractButton>(id)->click(); }

// Processes events until `done` holds or `ms` pass.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  return QTest::qWaitFor(done, ms);
}

}  // namespace tessaline::testing
