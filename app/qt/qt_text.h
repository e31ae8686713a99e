#pragma once
// The presenter's texts are UTF-16, as QString's are: both ways without conversion.

#include <QString>
#include <string>
#include <string_view>

namespace tessaline::app {

inline QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline std::u16string ToU16(const QString& text) { return text.toStdU16String(); }

}  // namespace tessaline::app
