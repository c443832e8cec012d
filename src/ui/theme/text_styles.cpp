#include "ui/theme/text_styles.h"

#include "ui/theme/fonts.h"

#include <QLabel>

namespace tavlik {

namespace {

TextStyle style(QFont font, std::optional<QColor> color, std::optional<qreal> height, qreal letterSpacing = 0)
{
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return {std::move(font), std::move(color), height, letterSpacing};
}

} // namespace

TextStyle TextStyle::withColor(const QColor &newColor) const
{
    TextStyle copy = *this;
    copy.color = newColor;
    return copy;
}

TextStyle TextStyle::withSize(qreal pixelSize) const
{
    TextStyle copy = *this;
    copy.font.setPixelSize(qRound(pixelSize));
    return copy;
}

TextStyle archivo(qreal size, int weight, int width, std::optional<qreal> height)
{
    return style(archivoFont(size, weight, width), std::nullopt, height);
}

TextStyle secretStyle(const TavlikTokens &tokens, qreal size)
{
    return style(monoFont(size, 500), tokens.text, 24.0 / 17.0, 0.02 * size);
}

TextStyle otpStyle(const TavlikTokens &tokens)
{
    // The mono face has fixed-width figures, so they are tabular already.
    return style(monoFont(32, 600), tokens.text, 1.125);
}

TextStyle labelSmallCaps(const TavlikTokens &tokens)
{
    return style(textFont(11, 700), tokens.textMuted, 14.0 / 11.0, 0.88);
}

TextScale textScale(const TavlikTokens &t)
{
    TextStyle display = archivo(34, 800, 125, 40.0 / 34.0).withColor(t.text);
    display.font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    display.spacing = -0.4;
    return {
        display,
        archivo(26, 700, 112, 32.0 / 26.0).withColor(t.text),
        archivo(20, 600, 100, 1.3).withColor(t.text),
        style(textFont(16, 700), t.text, 1.375),
        style(textFont(16), t.text, 1.5),
        style(textFont(14), t.text, 20.0 / 14.0),
        style(textFont(13), t.textMuted, std::nullopt),
        style(textFont(14, 600), t.text, std::nullopt),
        labelSmallCaps(t),
    };
}

void applyTextStyle(QLabel *label, const TextStyle &style)
{
    if (style.color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *style.color);
        palette.setColor(QPalette::Text, *style.color);
        label->setPalette(palette);
        // The app style sheet sets label colours; a local rule wins over it.
        label->setStyleSheet(QStringLiteral("color: %1;").arg(style.color->name(QColor::HexArgb)));
    }
    // After the style sheet: polishing a label for its first style sheet
    // puts back the font it inherits, dropping one set before.
    label->setFont(style.font);
}

} // namespace tavlik
