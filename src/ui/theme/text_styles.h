#pragma once

#include "ui/theme/tokens.h"

#include <QColor>
#include <QFont>

#include <optional>

class QLabel;

namespace tavlik {

// A text style: the font (family, pixel size, weight, letter spacing), an
// optional colour and the line height as a factor of the size.
struct TextStyle {
    QFont font;
    std::optional<QColor> color;
    std::optional<qreal> lineHeight;
    qreal spacing = 0; // letter spacing in pixels (QFont keeps it in 1/64 steps)

    TextStyle withColor(const QColor &newColor) const;
    TextStyle withSize(qreal pixelSize) const;
    qreal letterSpacing() const { return spacing; }
};

// Archivo at a size, weight and width, optional line height; no colour.
TextStyle archivo(qreal size, int weight, int width, std::optional<qreal> height = std::nullopt);
// Secrets: mono, `text`, letter spacing 0.02 × size, line height 24/17, weight 500.
TextStyle secretStyle(const TavlikTokens &tokens, qreal size);
// One-time codes: mono 32, `text`, line height 1.125, weight 600, tabular figures.
TextStyle otpStyle(const TavlikTokens &tokens);
// Section headings and captions: text face 11, `textMuted`, spacing 0.88, weight 700.
TextStyle labelSmallCaps(const TavlikTokens &tokens);

// The text scale of the theme.
struct TextScale {
    TextStyle displayLarge;
    TextStyle headlineMedium;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelSmall;
};
TextScale textScale(const TavlikTokens &tokens);

// Gives a label the style's font and colour.
void applyTextStyle(QLabel *label, const TextStyle &style);

} // namespace tavlik
