#include "app/qt/window_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace tessaline::app {

WindowTranslations::WindowTranslations(presenter::Language language) {
  if (language != presenter::Language::Chinese) return;
  const auto install = [this](const QString& name, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, folder)) return false;
    QCoreApplication::installTranslator(translator.get());
    m_installed.push_back(std::move(translator));
    return true;
  };
  // The window's own words are written in English; Chinese comes from tessaline_zh_CN.ts.
  install(QStringLiteral("tessaline_zh_CN"), QStringLiteral(":/i18n"));
  // Qt's, for the window's language rather than the locale's: a window started with --lang zh on
  // an English desktop speaks Chinese throughout. Without the package Qt's widgets stay English.
  m_qtOwn =
      install(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

WindowTranslations::~WindowTranslations() {
  for (const auto& translator : m_installed) QCoreApplication::removeTranslator(translator.get());
}

}  // namespace tessaline::app
