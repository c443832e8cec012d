#pragma once

#include <QColor>

namespace tavlik {

enum class Brightness { light, dark };

// The 24 colour tokens of the design system; every control takes its colours
// from the active set.
struct TavlikTokens {
    QColor background;
    QColor surface;
    QColor surfaceHigh;
    QColor border;
    QColor text;
    QColor textMuted;
    QColor primary;
    QColor onPrimary;
    QColor primarySoft;
    QColor accentStrong;
    QColor accent;
    QColor success;
    QColor warning;
    QColor danger;
    QColor successSoft;
    QColor warningSoft;
    QColor dangerSoft;
    QColor categoryTeal;
    QColor categoryIndigo;
    QColor categoryBlue;
    QColor categoryViolet;
    QColor categoryMagenta;
    QColor categoryLime;
    QColor categorySlate;

    static const TavlikTokens &light();
    static const TavlikTokens &dark();
    static const TavlikTokens &of(Brightness brightness);
    bool operator==(const TavlikTokens &) const = default;
};

} // namespace tavlik
