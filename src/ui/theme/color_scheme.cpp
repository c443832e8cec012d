/*
 * Resolves the app's theme mode to light or dark, and installs a theme's fonts, palette and style
 * sheet on the application.
 */
#include "ui/theme/color_scheme.h"

#include "ui/theme/fonts.h"

#include <QApplication>
#include <QPalette>

namespace tavlik {

Brightness brightnessFor(AppThemeMode mode, const ColorSchemeSource *source)
{
    switch (mode) {
    case AppThemeMode::light: return Brightness::light;
    case AppThemeMode::dark: return Brightness::dark;
    case AppThemeMode::system: break;
    }
    // The desktop's stated preference comes first; with none, a window colour of lightness below
    // 0.5 means dark, so #303030 (about 0.19) gives dark.
    if (source)
        if (const auto preferred = source->preferred())
            return *preferred;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? Brightness::dark : Brightness::light;
}

void applyTheme(QApplication &application, const TavlikTheme &theme)
{
    // The fonts are registered before textFont is used, so the shipped families can resolve; a
    // later call only returns the stored result.
    registerTavlikFonts();
    application.setFont(textFont(14));
    // Text inputs: content, label and hint in the text face at 15.
    for (const char *input : {"QLineEdit", "QPlainTextEdit", "QTextEdit"})
        application.setFont(textFont(15), input);
    application.setPalette(theme.palette);
    application.setStyleSheet(theme.styleSheet);
}

} // namespace tavlik
