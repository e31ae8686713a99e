#include "app/qt/dialog_units.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>

namespace tessaline::app {
namespace {

// a * b / c rounded half away from zero, as the platform's MulDiv does.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}

}  // namespace

int DialogUnits::ToPixelsX(int units) const { return MulDiv(units, baseX, 4); }
int DialogUnits::ToPixelsY(int units) const { return MulDiv(units, baseY, 8); }

QRect DialogUnits::ToPixels(int x, int y, int w, int h) const {
  return {ToPixelsX(x), ToPixelsY(y), ToPixelsX(w), ToPixelsY(h)};
}

QSize DialogUnits::ToPixels(int w, int h) const { return {ToPixelsX(w), ToPixelsY(h)}; }

DialogUnits MeasureDialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogUnits units;
  units.baseX = std::max(1, (letters / 26 + 1) / 2);
  units.baseY = std::max(1, metrics.height());
  return units;
}

QStringList FontCandidates(const QString& face) {
  if (face == QStringLiteral("宋体") ||
      face.compare(QStringLiteral("SimSun"), Qt::CaseInsensitive) == 0) {
    return {QStringLiteral("宋体"),
            QStringLiteral("SimSun"),
            QStringLiteral("NSimSun"),
            QStringLiteral("AR PL UMing CN"),
            QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("Droid Sans Fallback")};
  }
  if (face.startsWith(QStringLiteral("MS Shell Dlg"))) {
    return {face, QStringLiteral("MS Shell Dlg 2"), QStringLiteral("Tahoma"),
            QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans")};
  }
  return {face};
}

QFont DialogFont(const QString& face, int pointSize) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& candidate : FontCandidates(face)) {
    if (installed.contains(candidate, Qt::CaseInsensitive)) {
      QFont font(candidate, pointSize);
      font.setWeight(QFont::Normal);
      font.setItalic(false);
      return font;
    }
  }
  QFont font = QGuiApplication::font();
  font.setPointSize(pointSize);
  return font;
}

int FontMeasure::NormalPx() const { return QFontInfo(font_).pixelSize(); }

QFont FontMeasure::At(int px, bool bold) const {
  QFont font = font_;
  font.setPixelSize(std::max(1, px));
  font.setBold(bold);
  return font;
}

int InkRows(const QFont& font, QChar c) {
  QTextLayout layout(QString(c), font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int rows = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont raw = run.rawFont();
    for (const quint32 glyph : run.glyphIndexes()) {
      const QImage alpha = raw.alphaMapForGlyph(glyph, QRawFont::PixelAntialiasing);
      int inked = 0;
      for (int y = 0; y < alpha.height(); ++y) {
        for (int x = 0; x < alpha.width(); ++x) {
          // An alpha map holds the coverage as alpha, or as the grey of an indexed ramp.
          const QRgb pixel = alpha.pixel(x, y);
          const int coverage =
              alpha.format() == QImage::Format_Alpha8 ? qAlpha(pixel) : qGray(pixel);
          if (coverage >= 64) {
            ++inked;
            break;
          }
        }
      }
      rows = std::max(rows, inked);
    }
  }
  return rows;
}

presenter::GlyphHeights FontMeasure::Glyphs(int px, bool bold) const {
  const auto key = std::make_pair(px, bold);
  if (const auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  const QFont font = At(px, bold);
  const presenter::GlyphHeights heights{InkRows(font, u'H'), InkRows(font, u'0'),
                                        InkRows(font, QChar(0x56FD)), InkRows(font, u'x')};
  glyphs_.emplace(key, heights);
  return heights;
}

int FontMeasure::LineHeight(int px, bool bold) const { return QFontMetrics(At(px, bold)).height(); }

int FontMeasure::TextWidth(std::u16string_view text, int px, bool bold) const {
  return QFontMetrics(At(px, bold))
      .horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

int FontMeasure::WrappedLines(std::u16string_view text, int width, int px, bool bold) const {
  // As a label with word wrap lays it out.
  const QFontMetrics metrics(At(px, bold));
  const QRect needed =
      metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap,
                           QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  return std::max(1, (needed.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing());
}

}  // namespace tessaline::app
