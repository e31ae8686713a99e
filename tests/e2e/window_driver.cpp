// window_driver HEXFILE CHIP: the operator window with its real hidapi backend, driven as an
// operator would drive it, on whatever Qt platform is set (offscreen in the guest). It starts
// with no programmer attached and talks to the scenario through files in the current directory:
//
//   window.up          written once the window listens for devices: plug the programmer in now
//   window.downloaded  written once the download has been reported complete: unplug it now
//
// Steps: the arrival opens the programmer (the device name appears), Browse loads HEXFILE,
// the chip model CHIP is chosen, Connect, Download ("文件下载完成！"), then the removal runs the
// window's removal sequence ("脱机下载器已PC断开连接"). Prints "WINDOW ok <detail>" and exits 0,
// or "WINDOW fail <step>: <what>" and exits 1.

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <optional>

#include "app/qt/operator_prompts.h"
#include "app/qt/template_view.h"
#include "image/chip_model_table.h"
#include "link/hid_backend.h"
#include "presenter/loader_presenter.h"
#include "presenter/window_template.h"

namespace {

using namespace tessaline;
using namespace tessaline::app;
using namespace tessaline::presenter;

// The operator: picks HEXFILE in the file dialog and closes every message box at once,
// remembering its text.
class ScriptedOperator final : public OperatorPrompts {
 public:
  explicit ScriptedOperator(QString hexPath) : hexPath_(std::move(hexPath)) {}
  void ShowMessage(QWidget*, const QString& text, MessageIcon) override { messages << text; }
  bool AskToStop(QWidget*, const QString& question) override {
    messages << question;
    return false;
  }
  bool Ask(QWidget*, const QString& question, const QString&, const QString&) override {
    messages << question;
    return false;
  }
  void CloseStopQuestion() override {}
  std::optional<QString> OpenFile(QWidget*, const QStringList&) override { return hexPath_; }

  QStringList messages;

 private:
  QString hexPath_;
};

[[noreturn]] void Fail(const char* step, const QString& what) {
  std::printf("WINDOW fail %s: %s\n", step, what.toUtf8().constData());
  std::fflush(stdout);
  std::exit(1);
}

void Touch(const char* name) {
  QFile file(QString::fromLatin1(name));
  if (!file.open(QIODevice::WriteOnly)) Fail("signal", QStringLiteral("cannot write ") + name);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_driver HEXFILE CHIP\n");
    return 2;
  }
  const auto chipIndex = image::ChipModelTable::IndexOf(argv[2]);
  if (!chipIndex) Fail("usage", QStringLiteral("unknown chip model"));

  auto backend = link::MakeHidapiBackend();
  ScriptedOperator person(QString::fromLocal8Bit(argv[1]));
  TemplateView window(Language::Chinese, person);
  LoaderPresenter presenter(window, *backend, {.language = Language::Chinese});
  window.show();
  const auto said = [](MsgId id) {
    const std::u16string_view text = Text(id, Language::Chinese);
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
  };

  constexpr int kLimitMs = 30000;
  auto messagesSoFar = [&] { return person.messages.join(QStringLiteral(" | ")); };
  auto* deviceName = window.ControlAs<QLineEdit>(kIdDeviceName);
  auto* connect = window.ControlAs<QPushButton>(kIdConnect);

  // Hotplug: the programmer arrives while the window runs, and the window opens it by itself.
  Touch("window.up");
  if (!QTest::qWaitFor([&] { return presenter.linkState() != LinkState::Closed; }, kLimitMs)) {
    Fail("arrival", QStringLiteral("programmer not opened; messages: ") + messagesSoFar());
  }
  if (deviceName->text() != QString::fromLatin1(link::kDeviceDisplayName)) {
    Fail("arrival", QStringLiteral("device name shows ") + deviceName->text());
  }

  window.ControlAs<QPushButton>(kIdBrowse)->click();
  const QString length = window.ControlAs<QLineEdit>(kIdImageLength)->text();
  window.ControlAs<QComboBox>(kIdChipModel)->setCurrentIndex(*chipIndex);

  connect->click();
  if (!QTest::qWaitFor([&] { return connect->text() == QStringLiteral("关闭"); }, kLimitMs)) {
    Fail("connect", QStringLiteral("caption stays ") + connect->text() + "; " + messagesSoFar());
  }

  const auto start = std::chrono::steady_clock::now();
  window.ControlAs<QPushButton>(kIdDownload)->click();
  if (!QTest::qWaitFor([&] { return person.messages.contains(said(MsgId::DownloadComplete)); },
                       kLimitMs)) {
    Fail("download", QStringLiteral("no completion; messages: ") + messagesSoFar());
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);

  // Unplugged: the removal sequence runs and tells the operator.
  Touch("window.downloaded");
  if (!QTest::qWaitFor([&] { return person.messages.contains(said(MsgId::Disconnected)); },
                       kLimitMs)) {
    Fail("removal", QStringLiteral("no removal message; messages: ") + messagesSoFar());
  }
  if (presenter.linkState() != LinkState::Closed || connect->isEnabled() ||
      connect->text() != QStringLiteral("连接") || !deviceName->text().isEmpty()) {
    Fail("removal", QStringLiteral("window not reset"));
  }

  std::printf("WINDOW ok length=%s download=%lldms messages=%s\n", length.toUtf8().constData(),
              static_cast<long long>(took.count()), messagesSoFar().toUtf8().constData());
  return 0;
}
