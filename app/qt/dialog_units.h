#pragma once
// Dialog units and the window font. A dialog template measures in dialog units, which follow the
// dialog's font: one horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its character height.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <map>
#include <utility>

#include "presenter/window_template.h"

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

// The rows of ink that `c` really draws in `font`, in whichever face Qt draws it: the rows of its
// alpha map that are a quarter covered somewhere, as the eye sees the glyph's height (the thin
// strokes of a Song face are faint, not absent).
int InkRows(const QFont& font, QChar c);

// The window's face as Qt draws it, for a layout that sizes type by its glyphs: the ink of each
// glyph from the font engine's tight bounds, a line as a label's height, widths as advances.
class FontMeasure final : public presenter::TypeMeasure {
 public:
  FontMeasure(const QFont& font, presenter::Language language) : font_(font), language_(language) {}
  presenter::Language language() const override { return language_; }
  int NormalPx() const override;
  presenter::GlyphHeights Glyphs(int px, bool bold) const override;
  int LineHeight(int px, bool bold) const override;
  int TextWidth(std::u16string_view text, int px, bool bold) const override;
  int WrappedLines(std::u16string_view text, int width, int px, bool bold) const override;
  // The face at `px` pixels, as the controls of a role get it.
  QFont At(int px, bool bold) const;

 private:
  QFont font_;
  presenter::Language language_;
  mutable std::map<std::pair<int, bool>, presenter::GlyphHeights> glyphs_;
};

}  // namespace tessaline::app
