#pragma once

#include "core/app_model/app_model.h"
#include "ui/theme/theme.h"

#include <QObject>

#include <optional>

class QApplication;

namespace tavlik {

// The desktop's light or dark preference (the host reads the freedesktop
// portal; tests use a fake). Emits changed() when the user switches.
class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Nothing when the desktop states no preference.
    virtual std::optional<Brightness> preferred() const = 0;

signals:
    void changed();
};

// The brightness a theme mode asks for: light and dark as they say; system
// follows the desktop, then the platform palette (a dark window colour
// means dark), else light.
Brightness brightnessFor(AppThemeMode mode, const ColorSchemeSource *source);

// Makes the theme the application's: palette, style sheet and default font.
void applyTheme(QApplication &application, const TavlikTheme &theme);

} // namespace tavlik
