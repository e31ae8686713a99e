#pragma once
// Dialog units and the window font. A dialog template measures in dialog units, which follow the
// dialog's font: one horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its character height.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QStringList>

namespace tessaline::app {

struct DialogUnits {
  int baseX = 1;  // average character width in pixels
  int baseY = 1;  // character height in pixels

  int ToPixelsX(int units) const;
  int ToPixelsY(int units) const;
  QRect ToPixels(int x, int y, int w, int h) const;
  QSize ToPixels(int w, int h) const;
};

// Base units of `font`: the average width of the 52 Latin letters, rounded, and the font height.
DialogUnits MeasureDialogUnits(const QFont& font);

// Families tried for a template font, in order: the face itself, then stand-ins available on
// other systems. "宋体" (SimSun) falls back to "SimSun", "NSimSun", "AR PL UMing CN" (a Song/Ming
// face like SimSun, from Debian's fonts-arphic-uming), "Noto Sans CJK SC", "WenQuanYi Micro Hei"
// and "Droid Sans Fallback".
QStringList FontCandidates(const QString& face);

// The template font: the first candidate installed, at `pointSize`; the application's default
// family at that size when none is.
QFont DialogFont(const QString& face, int pointSize);

}  // namespace tessaline::app
