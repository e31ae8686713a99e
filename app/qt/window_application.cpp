#include "app/qt/window_application.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace tessaline::app {
namespace {

struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};

// The start's state: the message handler is a plain function.
std::mutex g_mutex;
QtMessageHandler g_previous = nullptr;
std::vector<HeldMessage> g_held;

bool Unset(const char* name) { return qEnvironmentVariableIsEmpty(name); }

// The first line of `text`, trimmed.
QString FirstLine(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype end = trimmed.indexOf(QLatin1Char('\n'));
  return (end < 0 ? trimmed : trimmed.left(end)).trimmed();
}

// Why the platform could not start, in the words of one line.
QString Reason(const QString& fatal) {
  if (Unset("DISPLAY") && Unset("WAYLAND_DISPLAY") && Unset("QT_QPA_PLATFORM")) {
    return QStringLiteral("DISPLAY and WAYLAND_DISPLAY are not set");
  }
  // Qt's first word on it names the display (could not connect to display :5); its last one
  // only says that no platform plugin could start.
  for (const HeldMessage& m : g_held) {
    if (m.type != QtDebugMsg && m.type != QtInfoMsg && !FirstLine(m.text).isEmpty()) {
      return FirstLine(m.text);
    }
  }
  return FirstLine(fatal);
}

void HoldWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const std::lock_guard lock(g_mutex);
  if (type != QtFatalMsg) {
    g_held.push_back({type, context.category ? context.category : "", text});
    return;
  }
  // Qt aborts once this returns: the window's own end comes first.
  std::fprintf(stderr,
               "tessaline: no display to open the window on (%s); tessaline-cli needs none\n",
               Reason(text).toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(kExitNoDisplay);
}

}  // namespace

std::unique_ptr<QApplication> MakeWindowApplication(int& argc, char** argv) {
  {
    const std::lock_guard lock(g_mutex);
    g_held.clear();
    g_previous = qInstallMessageHandler(HoldWhileStarting);
  }
  auto application = std::make_unique<QApplication>(argc, argv);
  std::vector<HeldMessage> held;
  QtMessageHandler previous = nullptr;
  {
    const std::lock_guard lock(g_mutex);
    qInstallMessageHandler(g_previous);
    previous = g_previous;
    held.swap(g_held);
  }
  // It started: what Qt said meanwhile goes where it would have gone.
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
    previous(m.type, context, m.text);
  }
  return application;
}

}  // namespace tessaline::app
