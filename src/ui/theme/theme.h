#pragma once

#include "ui/theme/text_styles.h"
#include "ui/theme/tokens.h"

#include <QPalette>
#include <QString>

namespace tavlik {

// The colour roles the theme derives from its tokens.
struct ColorRoles {
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, surfaceContainerHighest,
        outline, outlineVariant, windowBackground, focus;
};

// One complete look: the token set, the colour roles, the text scale, the
// palette and one style sheet for every standard control, all from the tokens.
struct TavlikTheme {
    Brightness brightness = Brightness::light;
    TavlikTokens tokens;
    ColorRoles roles;
    TextScale text;
    QPalette palette;
    QString styleSheet;
};

TavlikTheme buildTavlikTheme(Brightness brightness);

// Style-sheet hooks: widgets opt into a component look with a dynamic
// property "tavlik" set to one of these.
namespace looks {
inline constexpr char filledButton[] = "filled";
inline constexpr char dangerButton[] = "danger";
inline constexpr char outlinedButton[] = "outlined";
inline constexpr char textButton[] = "text";
inline constexpr char segmentButton[] = "segment"; // one choice of a row (checkable)
inline constexpr char iconButton[] = "icon";
inline constexpr char card[] = "card";
inline constexpr char dialog[] = "dialog";
inline constexpr char sheet[] = "sheet";
inline constexpr char messageBar[] = "messageBar";
inline constexpr char navigationBar[] = "navigationBar";
inline constexpr char divider[] = "divider";
} // namespace looks

// Sets the widget's look property and refreshes its style.
void setLook(class QWidget *widget, const char *look);

} // namespace tavlik
